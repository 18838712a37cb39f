// The profile keeper: a process of its own that makes a browser's profile and removes it once
// nothing can use it any more, whichever of the tool and the browser ends first and however. The
// tool may not wait for its browser (the browser outlives it), the browser cannot remove its own
// profile, and a tool killed at any moment of its start must leave nothing behind: so the keeper
// is there before the profile is, and the browser is tied to it before it runs.
//
// The tie is a socket: the keeper holds one end; the tool holds the other and gives the browser
// a copy of it, which the browser holds as long as it runs. The tool tells the keeper which
// process the browser is and lets go of its end. Until then the keeper watches the tool too: if
// the tool ends without having said, whichever process holds the tool's end is the browser (or
// none was started). End-of-file on the socket is the browser's end; its helpers, in its
// process group, are waited for after that.
//
// It is forked from the tool, which has threads (Qt's): after the fork only system calls run
// (process_tree.h), on what was prepared before it.
#include "iexplore/profiles.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kernel/process_stat.h"
#include "process_tree.h"

namespace vl::iexplore {
namespace {

// Chromium's helpers end a moment after the browser: looked for often at first, then seldom
// (one the browser started for a download may run on for as long as its user keeps it).
constexpr long kQuickStepNs = 20'000'000;
constexpr int kQuickSteps = 250;
constexpr long kSlowStepS = 1;
constexpr long kGiveUpS = 24 * 3600;  // then the next start's clean-up removes it
// How long the tool waits for the keeper to say it has made the profile.
constexpr int kMadeWithinMs = 10'000;
constexpr int kNameAttempts = 100;

// What the keeper answers once it has made the profile (or could not).
struct Made {
  int error = 0;
  char name[32] = {};
};

// What the keeper works on, all of it made before the fork.
struct Kept {
  int line = -1;      // the keeper's end of the socket
  ino_t toolEnd = 0;  // the inode of the other end, which the browser holds
  int tool = -1;      // a descriptor of the tool's process, readable once it has ended
  int rootParentFd = -1;
  const char* rootName = nullptr;
  bool standardRoot = false;  // made strictly (ours, private) and removed once empty
  bool shared = true;         // a root of profiles, made when it is missing
  const char* prefix = nullptr;
  int descriptors[3] = {-1, -1, -1};  // the keeper's, ascending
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

// Writes a number's digits at out; returns the position after them.
char* writeNumber(char* out, unsigned long long v) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

// The root's directory, open; -1 (errno set) when it cannot be used.
int openRoot(const Kept& k) {
  if (k.standardRoot) return detail::ownDirAt(k.rootParentFd, k.rootName, true);
  int fd = ::openat(k.rootParentFd, k.rootName, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && k.shared) fd = detail::ownDirAt(k.rootParentFd, k.rootName, true);
  return fd;
}

// Makes the profile, a new private directory <prefix>XXXXXX in the root; its name in made.
int makeProfile(const Kept& k, int& rootFd, Made& made) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  rootFd = openRoot(k);
  if (rootFd < 0) return errno ? errno : EACCES;
  const std::size_t prefixLength = std::strlen(k.prefix);
  if (prefixLength + 7 > sizeof made.name) return ENAMETOOLONG;
  std::memcpy(made.name, k.prefix, prefixLength);
  bool remade = false;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      const unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) * 2654435761ULL ^
                                     static_cast<unsigned long long>(::getpid()) << 20 ^ static_cast<unsigned>(attempt);
      for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(mix >> (8 * i));
    }
    for (std::size_t i = 0; i < sizeof random; ++i) made.name[prefixLength + i] = kLetters[random[i] % 62];
    made.name[prefixLength + 6] = '\0';
    if (::mkdirat(rootFd, made.name, 0700) == 0) return 0;
    if (errno == EEXIST) continue;
    // Another session's keeper may have removed the empty root a moment ago: make it again.
    if (errno != ENOENT || !k.shared || remade) return errno;
    remade = true;
    ::close(rootFd);
    rootFd = openRoot(k);
    if (rootFd < 0) return errno ? errno : EACCES;
  }
  return EEXIST;
}

// Points the profile's owner file at a process, replacing what it said.
void writeOwner(int rootFd, const char* profile, pid_t pid) {
  kernel::ProcessStat st;
  const unsigned long long start = kernel::readProcessStat(pid, st) && !st.ended() ? st.start : 0;
  char text[64];
  char* end = writeNumber(text, static_cast<unsigned long long>(pid));
  *end++ = ' ';
  end = writeNumber(end, start);
  *end++ = '\n';
  const int dir = ::openat(rootFd, profile, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  static constexpr char kNew[] = "velloc-owner.new";
  const int fd = ::openat(dir, kNew, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const bool written = ::write(fd, text, static_cast<std::size_t>(end - text)) == end - text;
    if (::close(fd) == 0 && written) ::renameat(dir, kNew, dir, ProfileStore::kOwnerFile.data());
    else ::unlinkat(dir, kNew, 0);
  }
  ::close(dir);
}

// A browser's pid, when the line holds one; 0 with ended set once the line is closed by all.
pid_t takeBrowser(int line, bool& ended) {
  pid_t pid = 0;
  const ssize_t n = ::recv(line, &pid, sizeof pid, MSG_DONTWAIT);
  if (n == static_cast<ssize_t>(sizeof pid) && pid > 0) return pid;
  ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  return 0;
}

// The browser started in the profile: the one the tool names, or the one holding the tool's
// end when the tool ended first; 0 when none was or will be started.
pid_t awaitBrowser(const Kept& k) {
  pollfd p[2] = {{k.line, POLLIN, 0}, {k.tool, POLLIN, 0}};
  for (;;) {
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    bool ended = false;
    if (const pid_t pid = takeBrowser(k.line, ended)) return pid;
    if (ended) return 0;  // nobody is left who could start one
    if (p[1].revents != 0) {
      // The tool ended without a word: its end's copy in the browser (or in the child that
      // is about to become it) says which process that is.
      if (const pid_t pid = takeBrowser(k.line, ended)) return pid;
      return detail::holderOf(k.toolEnd, ::getpid());
    }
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

  Made made;
  int rootFd = -1;
  made.error = makeProfile(k, rootFd, made);
  struct stat rootSt {};
  if (made.error == 0 && ::fstat(rootFd, &rootSt) != 0) made.error = errno;
  if (made.error == 0) writeOwner(rootFd, made.name, ::getpid());
  // A tool that has not heard of the profile starts no browser in it.
  const bool heard = ::send(k.line, &made, sizeof made, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof made);
  if (made.error == 0 && heard) {
    if (const pid_t browser = awaitBrowser(k)) {
      writeOwner(rootFd, made.name, browser);
      // The browser holds the other end for as long as it runs (and a browser that closed it
      // early is still waited for with its group below).
      char byte;
      for (;;) {
        const ssize_t n = ::recv(k.line, &byte, sizeof byte, 0);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
      }
      for (long waited = 0, step = 0; detail::groupRuns(browser); ++step) {
        if (step < kQuickSteps) {
          sleepFor(0, kQuickStepNs);
        } else {
          if (waited >= kGiveUpS) ::_exit(1);
          sleepFor(kSlowStepS, 0);
          waited += kSlowStepS;
        }
      }
    }
  }
  const bool removed = made.error != 0 || detail::removeProfileAt(rootFd, made.name, rootSt.st_dev);
  // The standard root goes too once it is empty (another session's profile keeps it).
  if (k.standardRoot) ::unlinkat(k.rootParentFd, k.rootName, AT_REMOVEDIR);
  ::_exit(removed && made.error == 0 ? 0 : 1);
}

std::pair<std::string, std::string> split(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 >= path.size()) return {};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

void closeKeepingErrno(int fd) {
  if (fd < 0) return;
  const int err = errno;
  ::close(fd);
  errno = err;
}

}  // namespace

std::optional<ProfileKeeper> ProfileKeeper::start(const ProfileStore& store) {
  const auto [parent, rootName] = split(store.root_);
  if (rootName.empty()) {
    errno = EINVAL;
    return std::nullopt;
  }
  Kept k;
  k.rootName = rootName.c_str();
  k.standardRoot = store.shared_ && rootName == ProfileStore::standardRootName();
  k.shared = store.shared_;
  const std::string prefix(store.shared_ ? ProfileStore::kPrefix : ProfileStore::kUnsharedPrefix);
  k.prefix = prefix.c_str();
  k.rootParentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int sv[2] = {-1, -1};
  struct stat toolEnd {};
  const bool ready = k.rootParentFd >= 0 && ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) == 0 &&
                     ::fstat(sv[1], &toolEnd) == 0 && (k.tool = detail::openProcessFd(::getpid())) >= 0;
  k.line = sv[0];
  k.toolEnd = toolEnd.st_ino;
  k.descriptors[0] = k.line;
  k.descriptors[1] = k.tool;
  k.descriptors[2] = k.rootParentFd;
  std::sort(std::begin(k.descriptors), std::end(k.descriptors));
  int failure = ready ? 0 : (errno ? errno : EINVAL);
  if (ready) {
    // The keeper is a grandchild: its parent ends at once, so nothing of ours waits for it, and
    // in a session of its own the tool's terminal cannot end it. Only the browser may hold a
    // copy of the tool's end.
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(sv[1]);
      ::setsid();
      const pid_t keeper = ::fork();
      if (keeper == 0) keep(k);
      ::_exit(keeper > 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0) {
      failure = errno;
    } else {
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failure = EAGAIN;  // the second fork failed
    }
  }
  for (int fd : {k.line, k.tool, k.rootParentFd})
    if (fd >= 0) ::close(fd);
  if (failure != 0) {
    if (sv[1] >= 0) ::close(sv[1]);
    errno = failure;
    return std::nullopt;
  }

  Made made;
  pollfd p{sv[1], POLLIN, 0};
  int polled;
  while ((polled = ::poll(&p, 1, kMadeWithinMs)) < 0 && errno == EINTR) {
  }
  const ssize_t n = polled == 1 ? ::recv(sv[1], &made, sizeof made, 0) : -1;
  if (n != static_cast<ssize_t>(sizeof made) || made.error != 0 || made.name[sizeof made.name - 1] != '\0') {
    const int why = n == static_cast<ssize_t>(sizeof made) && made.error != 0 ? made.error : ETIMEDOUT;
    ::close(sv[1]);
    errno = why;
    return std::nullopt;
  }
  return ProfileKeeper(store.root_ + "/" + made.name, sv[1]);
}

ProfileKeeper::ProfileKeeper(ProfileKeeper&& other) noexcept
    : profile_(std::move(other.profile_)), line_(std::exchange(other.line_, -1)) {}

ProfileKeeper& ProfileKeeper::operator=(ProfileKeeper&& other) noexcept {
  if (this != &other) {
    closeKeepingErrno(line_);
    profile_ = std::move(other.profile_);
    line_ = std::exchange(other.line_, -1);
  }
  return *this;
}

ProfileKeeper::~ProfileKeeper() { closeKeepingErrno(line_); }

bool ProfileKeeper::watch(pid_t browser) {
  if (line_ < 0 || browser <= 0) return false;
  const bool told = ::send(line_, &browser, sizeof browser, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof browser);
  closeKeepingErrno(line_);
  line_ = -1;
  return told;
}

}  // namespace vl::iexplore
