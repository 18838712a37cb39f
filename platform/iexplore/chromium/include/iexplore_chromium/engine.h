// The Chromium engine: one Chromium process, driven over its debugging pipe (cdp_connection.h),
// its events read by the tracker (navigation_tracker.h). What the automation object needs of it
// is the engine interface (iexplore/engine.h); the rest here (its protocol, its tabs and
// sessions, its tracker, its process) is for its tests and benchmarks.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "iexplore/browser_process.h"
#include "iexplore/engine.h"
#include "iexplore_chromium/cdp_connection.h"
#include "iexplore_chromium/chromium.h"
#include "iexplore_chromium/navigation_tracker.h"

struct IWebBrowser2;

namespace vl::iexplore {

struct StartTimings {
  std::chrono::microseconds toPageTarget{0};  // spawn to the first page target attached
  std::chrono::microseconds toReady{0};       // spawn to start() returning
};

class ChromiumEngine final : public Engine {
 public:
  using StartResult = StartOutcome<ChromiumEngine>;

  // Finds, launches and attaches to the browser (blocking, bounded by startTimeout).
  static StartResult start(const EngineOptions& options = {});

  // start() in two steps, for a caller with other work to do while the browser comes up:
  // launch() finds and spawns the browser and asks it to attach, without waiting (or fails as
  // start() would, reporting nothing yet); finish() then waits for the handshake within what is
  // left of startTimeout since the spawn, and gives what start() would have given, its notes
  // for standard error included. A launch dropped unfinished ends its browser, with every
  // process it started, and removes its profile.
  class Launch final : public EngineStart {
   public:
    ~Launch() override;
    vl::iexplore::StartResult finish() override { return finishStart(); }
    StartResult finishStart();

   private:
    friend class ChromiumEngine;
    Launch() = default;
    EngineOptions options_;
    StartResult failed_;              // when nothing was spawned: why
    std::vector<std::string> notes_;  // for standard error, once the start is finished
    std::unique_ptr<ChromiumEngine> engine_;
    std::string executable_;
  };
  static std::unique_ptr<Launch> launch(const EngineOptions& options = {});

  // Over a connection with no process of ours, e.g. in tests. start() runs the handshake; here
  // the caller does (or feeds the messages it would bring).
  explicit ChromiumEngine(std::unique_ptr<CdpConnection> connection,
                          std::chrono::milliseconds callTimeout = std::chrono::seconds(10));
  ~ChromiumEngine() override;
  ChromiumEngine(const ChromiumEngine&) = delete;
  ChromiumEngine& operator=(const ChromiumEngine&) = delete;

  // --- Engine
  int readFd() const override { return connection_->readFd(); }
  bool onReadable() override;
  int processFd() const override { return process_.processFd(); }
  void onProcessEnded() override { process_.onProcessEnded(); }
  std::optional<Clock::time_point> nextDeadline() const override { return tracker_.nextDeadline(); }
  void onTimer() override { tracker_.onTimer(); }
  bool hasEvents() const override { return !events_.empty(); }
  void deliverEvents(EngineListener& listener) override { events_.deliver(listener); }
  bool ended() const override { return tracker_.ended(); }
  bool navigate(std::string_view urlOrPath) override;
  bool goBack() override;
  bool goForward() override;
  bool reload() override;
  bool stop() override;
  bool close() override;
  bool windowExists() const override;
  std::optional<WindowBounds> windowBounds() override;
  bool moveWindow(int left, int top, int width, int height) override;
  bool showNormal() override;
  bool hideScrollBars() override;
  bool clickInWindow(int x, int y) override;

  // --- for tests and benchmarks
  // Runs the connection until pred() holds; held events fall due meanwhile as in the owner's loop.
  bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
  std::optional<EngineEvent> takeEvent() { return events_.take(); }
  // A real left click at a point of the page's viewport (CSS pixels).
  bool click(int x, int y);
  // The size of the page's viewport (a round trip).
  std::optional<std::pair<int, int>> viewportSize();
  // Any protocol command, for the first tab's session or the browser's; the result as JSON text.
  std::optional<std::string> command(std::string_view method, std::string_view paramsJson = "{}",
                                     bool toPage = true);
  // The same for another tab or window's session (a target of pages()).
  std::optional<std::string> commandInPage(const std::string& pageTarget, std::string_view method,
                                           std::string_view paramsJson = "{}");
  // The tabs and windows open, the first tab first.
  std::vector<std::string> pages() const;
  pid_t pid() const { return process_.pid(); }
  const std::string& profileDir() const { return process_.profileDir(); }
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

  // Whether an event of this method reaches the engine at all (the rest is skipped unparsed).
  static bool wantsEvent(std::string_view method);
  void onEvent(const CdpEvent& event);
  void attached(const CdpEvent& event);
  void detached(const CdpEvent& event);
  void setUpSession(const std::string& sessionId, const std::string& pageTarget);
  static bool isWindow(const Json& targetInfo);
  // The window the window operations concern: the first tab's while it is open, else another.
  std::string windowTarget() const;
  std::string sessionOf(const std::string& pageTarget) const;
  std::optional<std::string> call(const std::string& session, std::string_view method, std::string_view paramsJson);
  // A command to the first tab, answered within the call's time.
  bool pageCall(std::string_view method, Json params);
  void browserEnded();
  // Runs the connection until the window operations sent without waiting are answered.
  void settleWindowOperations();
  void dispatchClick(const std::string& session, int x, int y);

  std::unique_ptr<CdpConnection> connection_;
  NavigationTracker tracker_;
  EngineEvents events_;
  std::chrono::milliseconds callTimeout_;

  std::unordered_map<std::string, Session> sessions_;
  std::string topSession_;
  bool topReady_ = false;
  bool topAlive_ = false;  // the first tab is open
  int windowOperations_ = 0;  // sent without waiting, not yet answered
  std::chrono::steady_clock::time_point spawnedAt_{};

  BrowserProcess process_;
  bool outlive_ = true;
  StartTimings timings_;
};

// The Chromium engine behind a browser object the server created; nullptr for another object
// or another engine's.
ChromiumEngine* chromiumEngineOf(IWebBrowser2* browser);

}  // namespace vl::iexplore
