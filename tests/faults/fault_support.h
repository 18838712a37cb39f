// What the fault tests share: the program's texts (program_text.h), a headless backend that
// watches the loop's waits, scripted steps that wait for a condition on the running program, and
// small file and environment helpers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "program_text.h"
#include "scratch.h"
#include "ui/headless.h"

class CVellocDlg;

namespace vl::test {

using namespace std::chrono_literals;
using vl::user::Millis;

// The headless backend, also noting what the loop waits on: how often it was handed a
// descriptor that is not open (a watch left behind on a closed pipe makes the loop spin on
// it), and the descriptors of the latest wait. With keepEventLog false it keeps no log of
// window changes, which grows with every change (the log's every write among them).
class WatchingBackend : public vl::ui::HeadlessBackend {
 public:
  explicit WatchingBackend(ClockMode mode, bool keepEventLog = true)
      : HeadlessBackend(mode), keepEventLog_(keepEventLog) {}

  std::vector<int> wait(std::optional<Millis> deadline, std::span<const int> fds) override;
  void windowChanged(HWND hwnd, unsigned changes) override;

  long waits() const { return waits_; }
  long waitsOnClosedFds() const { return closedFdWaits_; }
  const std::vector<int>& lastFds() const { return lastFds_; }

 private:
  bool keepEventLog_;
  long waits_ = 0;
  long closedFdWaits_ = 0;
  std::vector<int> lastFds_;
};

// A fresh window system with a WatchingBackend for a scope.
class BackendScope {
 public:
  explicit BackendScope(vl::ui::HeadlessBackend::ClockMode mode, bool keepEventLog = true);
  ~BackendScope();
  WatchingBackend& operator*() { return *backend_; }
  WatchingBackend* operator->() { return backend_.get(); }

 private:
  std::shared_ptr<WatchingBackend> backend_;
};

// Steps run from the program's loop, each once its condition holds, polled on the loop's
// clock. A step whose condition does not come true in time fails the test and ends the program
// (Esc), so that nothing hangs.
class Script {
 public:
  explicit Script(vl::ui::HeadlessBackend& backend) : backend_(backend) {}
  // The next step: once `ready` holds (within `limit` of the previous step), run `action`.
  Script& then(std::string what, std::function<bool()> ready, std::function<void()> action,
               Millis limit = 20s);
  // The next step after a pause.
  Script& pause(Millis d);
  // The last step: Esc to the program's dialog.
  Script& pressEscape();
  // Schedules the first step.
  void start();
  bool finished() const { return next_ >= steps_.size(); }
  bool failed() const { return failed_; }

 private:
  struct Step {
    std::string what;
    std::function<bool()> ready;
    std::function<void()> action;
    Millis limit;
  };
  void poll(std::size_t index, Millis deadline);

  vl::ui::HeadlessBackend& backend_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  bool failed_ = false;
};

// Runs the program from its entry (InitInstance, the modal tracker dialog) to its end.
int runProgram();
// The running program's dialog and log.
CVellocDlg* programDialog();
std::string logOf(CVellocDlg* dlg);

void writeFile(const std::string& path, const std::string& content);
std::string readFileText(const std::string& path);

}  // namespace vl::test
