// The real program (the tracker dialog with its log and its browser connection) run modeless on
// the test thread's loop against a real Chromium, on the headless desktop with the real clock.
// No GoogleTest here: the test fixture, the child program and the timing tool share it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "iexplore_chromium/engine.h"
#include "scratch.h"
#include "user/loop.h"

class CVellocDlg;
class CIEComCtrlSink;

namespace vl::test {

using vl::user::Millis;

void writeFile(const std::string& path, const std::string& content, bool executable = false);
std::string readFile(const std::string& path);
bool pathExists(const std::string& path);

// A browser process seen running at some point: its pid and the start time that tells it apart
// from a later process with the same pid.
struct BrowserProcess {
  pid_t pid = -1;
  unsigned long long startTime = 0;
  std::string profileDir;

  // Still that process, and not a zombie.
  bool alive() const;
  static std::optional<BrowserProcess> of(pid_t pid, std::string profileDir = {});
};

// Ends the browser and everything it started (its process group), if it is still that process,
// and reaps it when it is a child of ours. Bounded; true once it is gone.
bool killBrowser(const BrowserProcess& browser, Millis patience = Millis(5000));

// True when the process ends within the time given (watched through a pidfd, not polled).
bool endsWithin(pid_t pid, Millis patience);

// The options the tests' browsers start with: profiles under `profileRoot`, and no throttling of
// windows that others cover (tests run side by side).
vl::iexplore::EngineOptions browserOptions(const std::string& profileRoot);

class ProgramRun {
 public:
  ProgramRun() = default;
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Creates the tracker dialog as the application's main window; its initialisation starts the
  // browser, as the program's does. Returns what Create returned.
  bool start();
  // Destroys the dialog's window and then the dialog object, which lets go of the browser.
  void stop();

  CVellocDlg* dialog() const { return dlg_; }
  CIEComCtrlSink* sink() const;
  // The engine behind the sink's browser; nullptr when the browser did not start.
  vl::iexplore::ChromiumEngine* engine() const;
  // The browser process started by start(), as it was seen then.
  const std::optional<BrowserProcess>& browser() const { return browser_; }
  std::chrono::steady_clock::time_point startedAt() const { return startedAt_; }

  // The whole text of the log edit, as the program wrote it.
  std::string log() const;

  bool runUntil(const std::function<bool()>& pred, Millis limit);
  void runFor(Millis d);

  // The browser has nothing in flight: no navigation or download open in the engine and no event
  // waiting for delivery (or it has ended), and that held for a short while.
  bool idle() const;
  // Waits until `started` holds (the action's first effect), then until idle. False when either
  // bound passed.
  bool settleAfter(const std::function<bool()>& started, Millis limit = Millis(20000));
  bool settle(Millis limit = Millis(20000));

  // Runs a script in the page with a user gesture, as a click would; its result as JSON text.
  std::optional<std::string> eval(const std::string& script);
  // Any protocol command through the engine, as the user's own actions would come about.
  std::optional<std::string> command(const std::string& method, const std::string& paramsJson,
                                     bool toPage = true);

 private:
  // Events that the engine queued during a call made here (not through the browser object)
  // reach the program on the pipe's next message: make sure there is one.
  void nudge();

  CVellocDlg* dlg_ = nullptr;
  std::optional<BrowserProcess> browser_;
  std::chrono::steady_clock::time_point startedAt_{};
};

}  // namespace vl::test
