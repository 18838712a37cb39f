/*
 * Looks after one started browser: its pid, a descriptor for watching its end, and its profile
 * directory. reap() collects the exit status and sets reaped_, which decides whether the process
 * may still be signalled and whether its profile may go. ended() and release() send no signal and
 * leave the profile alone when kept_ is set; abandon() kills a browser not yet reaped and removes
 * the profile in either case.
 */
#include "iexplore/browser_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <utility>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "iexplore/profiles.h"
#include "kernel/process_stat.h"
#include "process_tree.h"

namespace vl::iexplore {

using Clock = std::chrono::steady_clock;

std::optional<unsigned long long> processStartTime(pid_t pid) {
  kernel::ProcessStat st;
  if (!kernel::readProcessStat(pid, st) || st.ended()) return std::nullopt;
  return st.start;
}

bool processGroupRuns(pid_t group) { return detail::groupRuns(group); }

std::string describeEnd(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    return "was ended by signal " + std::to_string(WTERMSIG(status)) + (name ? std::string(" (") + name + ")" : "");
  }
  return "ended";
}

BrowserProcess::BrowserProcess(pid_t pid, std::string profileDir, bool kept)
    : pid_(pid), reaped_(false), processFd_(detail::openProcessFd(pid)), kept_(kept),
      profileDir_(std::move(profileDir)) {}

BrowserProcess::~BrowserProcess() { closeProcessFd(); }

BrowserProcess::BrowserProcess(BrowserProcess&& other) noexcept { *this = std::move(other); }

BrowserProcess& BrowserProcess::operator=(BrowserProcess&& other) noexcept {
  if (this == &other) return *this;
  closeProcessFd();
  // The source is left with pid -1 and marked reaped, so reap() and abandon() on it touch no
  // process.
  pid_ = std::exchange(other.pid_, -1);
  reaped_ = std::exchange(other.reaped_, true);
  waitStatus_ = std::exchange(other.waitStatus_, std::nullopt);
  processFd_ = std::exchange(other.processFd_, -1);
  kept_ = std::exchange(other.kept_, false);
  profileDir_ = std::exchange(other.profileDir_, {});
  return *this;
}

void BrowserProcess::closeProcessFd() {
  if (processFd_ >= 0) ::close(processFd_);
  processFd_ = -1;
}

void BrowserProcess::onProcessEnded() {
  reap(Millis(0));
  if (reaped_) closeProcessFd();
}

void BrowserProcess::reap(Millis patience) {
  if (reaped_ || pid_ <= 0) return;
  auto tryReap = [this] {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) waitStatus_ = status;
    // ECHILD means there is no such child left to wait for, so this counts as reaped too, with
    // waitStatus_ still empty.
    if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
    return reaped_;
  };
  if (tryReap() || patience.count() <= 0) return;
  // The pipe's end comes a moment before the process's: wait for that, on the process itself.
  const int fd = processFd_ >= 0 ? processFd_ : detail::openProcessFd(pid_);
  // A process descriptor turns readable when the process ends. Without one there is no waiting,
  // just the last try below.
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, static_cast<int>(patience.count())) < 0 && errno == EINTR) {
    }
    if (fd != processFd_) ::close(fd);
  }
  tryReap();
}

void BrowserProcess::abandon() {
  // Signals go out only before the reap: until then the kernel does not give the pid to another
  // process.
  if (!reaped_ && pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  if (!profileDir_.empty()) ProfileStore::removeTree(profileDir_);
  profileDir_.clear();
}

void BrowserProcess::ended(Millis patience) {
  if (kept_) {
    // Its process's end is watched (processFd()) and its keeper removes the profile: nothing
    // here waits for either.
    reap(Millis(0));
    return;
  }
  reap(patience);
  // Processes left in the group could still write to the profile, so it is removed only once they
  // are gone; otherwise profileDir_ stays set and release() can try again.
  if (reaped_ && !profileDir_.empty() && groupGone(Millis(2000))) {
    ProfileStore::removeTree(profileDir_);
    profileDir_.clear();
  }
}

void BrowserProcess::release(bool connectionEnded) {
  if (!reaped_) reap(connectionEnded ? Millis(500) : Millis(0));
  closeProcessFd();
  if (!kept_ && reaped_ && !profileDir_.empty() && connectionEnded && groupGone(Millis(2000))) {
    ProfileStore::removeTree(profileDir_);
  }
}

bool BrowserProcess::groupGone(Millis patience) const {
  const auto deadline = Clock::now() + patience;
  for (;;) {
    // pid_ serves as the group's number too, so the browser has to lead its own process group. The
    // check comes before the deadline, so even a patience of zero gets one look.
    if (!processGroupRuns(pid_)) return true;
    if (Clock::now() >= deadline) return false;
    const timespec step{0, 10'000'000};
    ::nanosleep(&step, nullptr);
  }
}

}  // namespace vl::iexplore
