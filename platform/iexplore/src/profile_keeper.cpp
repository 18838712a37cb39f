// The profile keeper: a process of its own that removes a browser's profile once the browser
// and its helpers have ended, whichever of the tool and the browser ends first. The tool may
// not wait for its browser (the browser outlives it), and the browser cannot remove its own
// profile; the next start's clean-up only catches what a killed keeper left.
//
// It is forked from the tool, which has threads (Qt's): after the fork only system calls run
// (process_tree.h), on what was prepared before it.
#include "iexplore/launcher.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <iterator>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process_tree.h"

namespace vl::iexplore {
namespace {

// Chromium's helpers end a moment after the browser: looked for often at first, then seldom
// (one the browser started for a download may run on for as long as its user keeps it).
constexpr long kQuickStepNs = 20'000'000;
constexpr int kQuickSteps = 250;
constexpr long kSlowStepS = 1;
constexpr long kGiveUpS = 24 * 3600;  // then the next start's clean-up removes it

// What the keeper works on, all of it made before the fork.
struct Kept {
  int processFd = -1;  // the browser's
  pid_t group = -1;
  int parentFd = -1;  // the profile's directory
  const char* name = nullptr;
  dev_t device = 0;
  int rootParentFd = -1;  // the standard root's parent, when the profile is in the standard root
  const char* rootName = nullptr;
  int descriptors[3] = {-1, -1, -1};  // the three above, ascending
};

void closeRange(unsigned first, unsigned last) {
  if (first > last) return;
  if (::syscall(SYS_close_range, first, last, 0) == 0) return;
  for (unsigned fd = first; fd <= last && fd < 65536; ++fd) ::close(static_cast<int>(fd));
}

// Closes every descriptor from 3 on but those given (ascending, -1 for none).
void closeAllBut(const int (&keep)[3]) {
  unsigned next = 3;
  for (int fd : keep) {
    if (fd < 3) continue;
    closeRange(next, static_cast<unsigned>(fd) - 1);
    next = static_cast<unsigned>(fd) + 1;
  }
  closeRange(next, ~0U);
}

void sleepFor(long seconds, long nanoseconds) {
  timespec step{seconds, nanoseconds};
  while (::nanosleep(&step, &step) != 0 && errno == EINTR) {
  }
}

[[noreturn]] void keep(const Kept& k) {
  // Nothing of the tool's: its signal handlers, its descriptors (a copy of the browser's command
  // pipe would keep the browser running), its terminal (the keeper's parent left its session).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  closeAllBut(k.descriptors);
  // Nor its working directory, which would keep a file system it is on from being unmounted.
  if (::chdir("/") != 0) {
  }
  // Told apart from Velloc itself in ps and top.
  ::prctl(PR_SET_NAME, "velloc-keeper", 0, 0, 0);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    if (null > 2) ::close(null);
  }

  pollfd p{k.processFd, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  for (long waited = 0, step = 0; detail::groupRuns(k.group); ++step) {
    if (step < kQuickSteps) {
      sleepFor(0, kQuickStepNs);
    } else {
      if (waited >= kGiveUpS) ::_exit(1);
      sleepFor(kSlowStepS, 0);
      waited += kSlowStepS;
    }
  }
  const bool removed = detail::removeProfileAt(k.parentFd, k.name, k.device);
  // The standard root goes too once it is empty (another session's profile keeps it).
  if (k.rootParentFd >= 0) ::unlinkat(k.rootParentFd, k.rootName, AT_REMOVEDIR);
  ::_exit(removed ? 0 : 1);
}

std::pair<std::string, std::string> split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 >= path.size()) return {};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

bool keepProfileUntilEnd(pid_t browser, const std::string& profileDir) {
  const auto [parent, name] = split(profileDir);
  if (browser <= 0 || name.empty()) return false;
  Kept k;
  k.group = browser;
  k.name = name.c_str();
  k.parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (k.parentFd >= 0 && ::fstatat(k.parentFd, k.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    k.device = st.st_dev;
    k.processFd = detail::openProcessFd(browser);
  }
  const auto [rootParent, rootName] = split(parent);
  if (rootName == ProfileStore::standardRootName()) {
    k.rootParentFd = ::open(rootParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    k.rootName = rootName.c_str();
  }
  k.descriptors[0] = k.processFd;
  k.descriptors[1] = k.parentFd;
  k.descriptors[2] = k.rootParentFd;
  std::sort(std::begin(k.descriptors), std::end(k.descriptors));
  bool started = false;
  if (k.processFd >= 0) {
    // The keeper is a grandchild: its parent ends at once, so nothing of ours waits for it, and
    // in a session of its own the tool's terminal cannot end it.
    const pid_t child = ::fork();
    if (child == 0) {
      ::setsid();
      const pid_t keeper = ::fork();
      if (keeper == 0) keep(k);
      ::_exit(keeper > 0 ? 0 : 1);
    }
    int status = 0;
    if (child > 0) {
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
  }
  for (int fd : {k.processFd, k.parentFd, k.rootParentFd})
    if (fd >= 0) ::close(fd);
  return started;
}

}  // namespace vl::iexplore
