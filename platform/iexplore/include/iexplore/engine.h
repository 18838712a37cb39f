// The browser engine beneath the Internet Explorer automation server: one Chromium process,
// driven over its debugging pipe, raising Internet Explorer's navigation events.
//
// Loop integration: the owner's loop watches readFd() and calls onReadable() when it is
// readable, then deliverEvents(). Events are queued as the browser's messages are processed
// (also inside the synchronous calls, which wait on the pipe) and reach the listener only from
// deliverEvents(), in order; a deliverEvents() nested in a listener's callback does nothing, the
// outer one goes on. Nothing here is thread-safe: one thread owns the engine.
//
// Lifetime: destroying the engine never asks the browser to close. A browser with a window was
// started so as to outlive the tool and runs on; a headless one ends when the tool's process
// does (see EngineOptions::outliveTool). Either way its profile keeper (launcher.h) removes its
// profile once it has ended; nothing here waits for that.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

#include "iexplore/cdp_connection.h"
#include "iexplore/engine_events.h"
#include "iexplore/launcher.h"
#include "iexplore/navigation_tracker.h"

namespace vl::iexplore {

// What the automation server reports for each: S_OK, REGDB_E_CLASSNOTREG, CO_E_SERVER_EXEC_FAILURE.
enum class StartStatus {
  Started,
  NotFound,     // no browser executable: VELLOC_BROWSER names none, none on PATH
  ExecFailure,  // it could not be run, ended early, or did not answer in time (then it is
                // killed, with every process it started, reaped, and its profile removed)
};

struct EngineOptions {
  // Start-up (spawn to a usable page) must finish within this, or the process is ended.
  std::chrono::milliseconds startTimeout{20'000};
  // Each synchronous call waits at most this long for its reply.
  std::chrono::milliseconds callTimeout{10'000};
  // Instead of the VELLOC_BROWSER setting and the search path: a program's path or name, no
  // arguments.
  std::optional<std::string> executable;
  // Where the profiles live; ProfileStore::standard() when not given.
  std::optional<ProfileStore> profiles;
  std::vector<std::string> extraArgs;
  bool keepStderr = false;  // let the browser's diagnostics reach our stderr
  // Whether the browser stays open after the tool ends. By default it does when it has a window
  // (the user closes it); a headless browser, which nobody could ever close, ends with the tool.
  std::optional<bool> outliveTool;
};

// A window's rectangle in screen coordinates, and its state ("normal", "minimized",
// "maximized", "fullscreen").
struct WindowBounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::string state;
};

struct StartTimings {
  std::chrono::microseconds toPageTarget{0};  // spawn to the first page target attached
  std::chrono::microseconds toReady{0};       // spawn to start() returning
};

class BrowserEngine {
 public:
  struct StartResult {
    StartStatus status = StartStatus::ExecFailure;
    std::unique_ptr<BrowserEngine> engine;  // set when Started
    // What went wrong, for the user: lines without their end (what was tried and why it
    // failed, then what to set to fix it).
    std::string detail;
  };

  // Finds, launches and attaches to the browser (blocking, bounded by startTimeout).
  static StartResult start(const EngineOptions& options = {});

  // start() in two steps, for a caller with other work to do while the browser comes up:
  // launch() finds and spawns the browser and asks it to attach, without waiting (or fails as
  // start() would, reporting nothing yet); finishStart() then waits for the handshake within
  // what is left of startTimeout since the spawn, and gives what start() would have given, its
  // notes for standard error included. A launch dropped unfinished ends its browser, with
  // every process it started, and removes its profile.
  class Launch {
   public:
    ~Launch();

   private:
    friend class BrowserEngine;
    Launch() = default;
    EngineOptions options_;
    StartResult failed_;              // when nothing was spawned: why
    std::vector<std::string> notes_;  // for standard error, once the start is finished
    std::unique_ptr<BrowserEngine> engine_;
    std::string executable_;
  };
  static std::unique_ptr<Launch> launch(const EngineOptions& options = {});
  static StartResult finishStart(std::unique_ptr<Launch> launch);

  // Over a connection with no process of ours, e.g. in tests. start() runs the handshake; here
  // the caller does (or feeds the messages it would bring).
  explicit BrowserEngine(std::unique_ptr<CdpConnection> connection,
                         std::chrono::milliseconds callTimeout = std::chrono::seconds(10));
  ~BrowserEngine();
  BrowserEngine(const BrowserEngine&) = delete;
  BrowserEngine& operator=(const BrowserEngine&) = delete;

  // --- loop integration
  // The descriptor to watch for reading; the same number until the engine is destroyed.
  int readFd() const { return connection_->readFd(); }
  // Processes what the browser sent. False once the browser has ended (ended() is true): stop
  // watching the descriptor then (it only reads end-of-file), and deliver the last events, Quit
  // among them.
  bool onReadable();
  bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
  bool hasEvents() const { return !events_.empty(); }
  // A second descriptor to watch for reading: it becomes readable when the browser's process
  // has ended; then call onProcessEnded(), which reaps the process (and stop watching it: it
  // stays readable, and is closed). -1 when there is nothing to watch.
  int processFd() const { return processFd_; }
  void onProcessEnded();
  void deliverEvents(EngineListener& listener);
  std::optional<EngineEvent> takeEvent();

  // --- calls
  // Navigate2: BeforeNavigate2 (top-level) and DownloadBegin are queued before it returns. A
  // Windows-style or host path becomes a file:// URL; text with no scheme gets http://. False
  // (and no event) once the browser or its page has gone.
  bool navigate(std::string_view urlOrPath);
  // The top-level page's window, in screen coordinates (a round trip).
  std::optional<WindowBounds> windowBounds();
  // Restores the window to its normal state and brings it to the front, without waiting for
  // the browser: the next windowBounds() reports the window as it is after this.
  bool showNormal();
  // No scroll bars on the page, from its next document on.
  bool hideScrollBars();
  // A real left click at a point of the page's viewport (CSS pixels).
  bool click(int x, int y);
  // A real left click at a point of the window's client area as the window system sees it
  // (the whole browser window), landing on the page's viewport below the browser's own bars
  // (clamped to it). Sent without waiting: it lands once the browser has told the window's
  // and the viewport's sizes.
  bool clickInWindow(int x, int y);
  // The size of the page's viewport (a round trip).
  std::optional<std::pair<int, int>> viewportSize();
  // The browser has a window: it runs and has a tab or window open (the first tab or another).
  bool windowExists() const;
  // Any protocol command, for the first tab's session or the browser's; the result as JSON text.
  std::optional<std::string> command(std::string_view method, std::string_view paramsJson = "{}",
                                     bool toPage = true);
  // The same for another tab or window's session (a target of pages()).
  std::optional<std::string> commandInPage(const std::string& pageTarget, std::string_view method,
                                           std::string_view paramsJson = "{}");
  // The tabs and windows open, the first tab first.
  std::vector<std::string> pages() const;

  // Events held for an answer from the browser are raised by this time at the latest: call
  // onTimer() then (and deliverEvents()).
  std::optional<std::chrono::steady_clock::time_point> nextDeadline() const;
  void onTimer();

  // --- state
  bool ended() const { return tracker_.ended(); }
  pid_t pid() const { return pid_; }
  const std::string& profileDir() const { return profileDir_; }
  const std::string& pageTarget() const { return tracker_.topPage(); }
  const StartTimings& timings() const { return timings_; }
  CdpConnection& connection() { return *connection_; }
  const NavigationTracker& tracker() const { return tracker_; }

  // Sends Target.setAutoAttach and runs until the first page is attached and set up.
  bool handshake(std::chrono::milliseconds timeout);

 private:
  // The first half of handshake(); awaitReady() is the second.
  void askToAttach();
  bool awaitReady(std::chrono::milliseconds timeout);
  // Ends a browser that is of no use (kills its process group, reaps it, removes its profile).
  void abandon();

  struct Session {
    std::string targetId;
    std::string type;
    std::string page;  // the page target whose frames this session shows
  };

  void onEvent(const CdpEvent& event);
  void attached(const CdpEvent& event);
  void detached(const CdpEvent& event);
  void setUpSession(const std::string& sessionId, const std::string& pageTarget);
  static bool isWindow(const Json& targetInfo);
  // The window the window operations concern: the first tab's while it is open, else another.
  std::string windowTarget() const;
  std::string sessionOf(const std::string& pageTarget) const;
  std::optional<std::string> call(const std::string& session, std::string_view method, std::string_view paramsJson);
  void browserEnded();
  void reap(std::chrono::milliseconds patience);
  bool groupGone(std::chrono::milliseconds patience) const;
  void enqueue(EngineEvent&& event) { events_.push_back(std::move(event)); }
  // Runs the connection until the window operations sent without waiting are answered.
  void settleWindowOperations();
  void dispatchClick(const std::string& session, int x, int y);

  std::unique_ptr<CdpConnection> connection_;
  NavigationTracker tracker_;
  std::deque<EngineEvent> events_;
  bool delivering_ = false;
  std::chrono::milliseconds callTimeout_;

  std::unordered_map<std::string, Session> sessions_;
  std::string topSession_;
  bool topReady_ = false;
  bool topAlive_ = false;  // the first tab is open
  int windowOperations_ = 0;  // sent without waiting, not yet answered
  std::chrono::steady_clock::time_point spawnedAt_{};

  pid_t pid_ = -1;
  bool reaped_ = true;
  std::optional<int> waitStatus_;  // how the process ended, once reaped
  int processFd_ = -1;             // readable once the process has ended
  bool kept_ = false;              // a keeper removes the profile
  bool outlive_ = true;
  std::string profileDir_;
  StartTimings timings_;
};

// Navigate2's URL argument as a URL the browser can load (see navigate()).
std::string navigableUrl(std::string_view urlOrPath);

}  // namespace vl::iexplore
