// A browser engine beneath the Internet Explorer automation server: one browser process of its
// own, driven over whatever that browser speaks, raising Internet Explorer's navigation events
// (engine_events.h). The automation object (server.cpp) speaks to its browser through this
// interface alone; each engine (Chromium over its DevTools pipe: iexplore_chromium/) lives in a
// folder of its own beside the neutral parts, and the executable chooses which one the server
// starts (registerServer).
//
// Loop integration: the owner's loop watches readFd() and calls onReadable() when it is
// readable, then deliverEvents(). Events are queued as the browser's messages are processed
// (also inside the synchronous calls, which wait for the browser) and reach the listener only
// from deliverEvents(), in order; a deliverEvents() nested in a listener's callback does
// nothing, the outer one goes on. Nothing here is thread-safe: one thread owns the engine.
//
// Lifetime: destroying an engine never asks the browser to close. A browser with a window was
// started so as to outlive the tool and runs on; a headless one ends when the tool's process
// does (see EngineOptions::outliveTool). Either way its profile is removed once it has ended.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "iexplore/engine_events.h"
#include "iexplore/profiles.h"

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

class Engine {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~Engine() = default;

  // --- the loop's hooks
  // The descriptor to watch for reading; the same number until the engine is destroyed.
  virtual int readFd() const = 0;
  // Processes what the browser sent. False once the browser has ended (ended() is true): stop
  // watching the descriptor then (it only reads end-of-file), and deliver the last events, Quit
  // among them.
  virtual bool onReadable() = 0;
  // A second descriptor to watch for reading: it becomes readable when the browser's process
  // has ended; then call onProcessEnded(), which reaps the process (and stop watching it: it
  // stays readable, and is closed). Default: -1, nothing to watch.
  virtual int processFd() const { return -1; }
  virtual void onProcessEnded() {}
  // Events held for an answer from the browser are raised by this time at the latest: call
  // onTimer() then (and deliverEvents()). Default: nothing is ever held.
  virtual std::optional<Clock::time_point> nextDeadline() const { return std::nullopt; }
  virtual void onTimer() {}

  // --- events out
  virtual bool hasEvents() const = 0;
  virtual void deliverEvents(EngineListener& listener) = 0;
  // The browser has ended (its process, or its last window): Quit is queued, and every call
  // below fails from now on.
  virtual bool ended() const = 0;

  // --- the page, for the automation object's methods. Each is false (and raises nothing)
  // once the browser or its first tab has gone.
  // Navigate2: BeforeNavigate2 (top-level) and DownloadBegin are queued before it returns. A
  // Windows-style or host path becomes a file:// URL; text with no scheme gets http://
  // (navigableUrl).
  virtual bool navigate(std::string_view urlOrPath) = 0;
  // The page's history, one step; what it brings raises its events as any navigation does.
  virtual bool goBack() = 0;
  virtual bool goForward() = 0;
  // A refresh: DownloadBegin/DownloadEnd only, no BeforeNavigate2.
  virtual bool reload() = 0;
  virtual bool stop() = 0;
  // Asks the browser to close (the automation client's Quit): Quit follows once it has.
  virtual bool close() = 0;

  // --- the window: the first tab's while it is open, else another of the browser's
  // The browser has a window: it runs and has a tab or window open.
  virtual bool windowExists() const = 0;
  // The window's rectangle and state now (a round trip).
  virtual std::optional<WindowBounds> windowBounds() = 0;
  // Moves and sizes the window (screen coordinates); true once the browser has done it.
  virtual bool moveWindow(int left, int top, int width, int height) = 0;
  // Restores the window to its normal state and brings it to the front, without waiting for
  // the browser: the next windowBounds() reports the window as it is after this.
  virtual bool showNormal() = 0;
  // No scroll bars on the page, from its next document on. Default: an engine that cannot
  // (false).
  virtual bool hideScrollBars() { return false; }
  // A real left click at a point of the window's client area as the window system sees it
  // (the whole browser window), landing on the page's viewport below the browser's own bars
  // (clamped to it). Sent without waiting.
  virtual bool clickInWindow(int x, int y) = 0;
};

// The outcome of a start: the engine, or why there is none.
template <typename E = Engine>
struct StartOutcome {
  StartStatus status = StartStatus::ExecFailure;
  std::unique_ptr<E> engine;  // set when Started
  // What went wrong, for the user: lines without their end (what was tried and why it
  // failed, then what to set to fix it).
  std::string detail;

  StartOutcome() = default;
  template <typename Other>
  StartOutcome(StartOutcome<Other>&& other)  // an engine's own outcome, as any engine's
      : status(other.status), engine(std::move(other.engine)), detail(std::move(other.detail)) {}
};
using StartResult = StartOutcome<>;

// A browser being started: spawned and asked to attach, not yet known to be usable. Dropped
// unfinished, it ends its browser (with every process it started) and removes its profile.
class EngineStart {
 public:
  virtual ~EngineStart() = default;
  // Waits for the browser to be usable, within what is left of the start's time since it was
  // spawned, and gives the engine or why not (its notes for the user are written to standard
  // error first). Once only.
  virtual StartResult finish() = 0;
};

// Finds and spawns an engine's browser without waiting for it; the failure to find or run one
// is kept for finish() to give.
using EngineLauncher = std::function<std::unique_ptr<EngineStart>(const EngineOptions& options)>;

// Navigate2's URL argument as a URL a browser can load (see Engine::navigate()).
std::string navigableUrl(std::string_view urlOrPath);

}  // namespace vl::iexplore
