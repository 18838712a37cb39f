// The browser's process as the browser server keeps it: reaped as soon as it ends, ended with
// every process it started when it is of no use, and its private profile removed once nothing
// of it runs, unless its keeper (profiles.h) does that.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <sys/types.h>

namespace vl::iexplore {

// The start time of a process (clock ticks since boot, from /proc), which tells a process
// apart from a later one that got the same pid. Nothing for a process that is gone or a zombie.
std::optional<unsigned long long> processStartTime(pid_t pid);

// Whether any process of the group still runs (zombies, which do nothing more, do not count).
bool processGroupRuns(pid_t group);

// A wait status as the user reads it: "exited with status 3", "was ended by signal 9 (Killed)".
std::string describeEnd(int status);

class BrowserProcess {
 public:
  using Millis = std::chrono::milliseconds;

  // None (an engine over a connection of its own, in tests): nothing to reap or remove.
  BrowserProcess() = default;
  // A browser just spawned in `profileDir`: our child, not yet reaped, leading a process group
  // of its own. `kept`: its keeper removes the profile, and nothing here does.
  BrowserProcess(pid_t pid, std::string profileDir, bool kept);
  // Closes processFd(); never ends the process nor waits for it.
  ~BrowserProcess();
  BrowserProcess(BrowserProcess&& other) noexcept;
  BrowserProcess& operator=(BrowserProcess&& other) noexcept;

  pid_t pid() const { return pid_; }
  const std::string& profileDir() const { return profileDir_; }
  bool reaped() const { return reaped_; }
  // How it ended, once reaped (nothing when another waited for it).
  std::optional<int> waitStatus() const { return waitStatus_; }

  // Readable once the process has ended (-1 when there is nothing to watch); then call
  // onProcessEnded(), which reaps it and closes the descriptor.
  int processFd() const { return processFd_; }
  void onProcessEnded();

  // Reaps it, waiting at most `patience` for it to end (none: only if it has).
  void reap(Millis patience);
  // Ends it and every process it started, reaps it and removes its profile.
  void abandon();
  // Its connection has ended: it is reaped, given `patience` to exit, and (without a keeper)
  // its profile removed once its helpers have gone too (at most 2 s more). Otherwise its owner
  // file stays, naming a process that has ended: the next start removes it.
  void ended(Millis patience);
  // Its owner lets go of it, its connection ended or not: one that is ending is reaped (given
  // 500 ms when the connection has ended), a running one left to run; without a keeper, the
  // profile of one reaped whose connection has ended is removed once its helpers have gone.
  void release(bool connectionEnded);

 private:
  // The browser's helper processes (its process group) outlive it by a moment and may still
  // write to the profile; it is removed only once they are all gone.
  bool groupGone(Millis patience) const;
  void closeProcessFd();

  pid_t pid_ = -1;
  bool reaped_ = true;
  std::optional<int> waitStatus_;
  int processFd_ = -1;
  bool kept_ = false;
  std::string profileDir_;
};

}  // namespace vl::iexplore
