#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
// glibc 2.36 declares pidfd_open without C linkage.
extern "C" {
#include <sys/syscall.h>
}
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/codepage.h"
#include "kernel/paths.h"
#include "kernel/winbase.h"
#include "shell/shell.h"
#include "shell/shellapi.h"
#include "user/loop.h"

extern char** environ;

namespace vl::shell {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

milliseconds g_timeout{2000};

struct Pending {
  pid_t pid;
  int pidfd;  // -1 when the kernel offers none
};
std::vector<Pending> g_pending;

// Any value above 32 means success; Windows itself returns 42.
HINSTANCE succeeded() { return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42)); }

HINSTANCE failed(int seErr, DWORD lastError) {
  ::SetLastError(lastError);
  return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(seErr));
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// RFC 3986 scheme, at least two characters so that a drive letter ("C:\x") stays a path.
bool hasUrlScheme(std::string_view s) {
  const std::size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The one argument the opener gets, in UTF-8.
std::string openerArgument(std::string_view target) {
  if (hasUrlScheme(target)) return base::ansiToUtf8(target);
  std::string host = kernel::hostPathFromWindows(target);
  if (!host.empty() && host[0] == '-') host.insert(0, "./");
  return base::ansiToUtf8(host);
}

// glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage; the system call is the same.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void closeFd(int fd) {
  if (fd >= 0) ::close(fd);
}

void forget(std::size_t i) {
  if (g_pending[i].pidfd >= 0) {
    user::unwatchFd(g_pending[i].pidfd);
    ::close(g_pending[i].pidfd);
  }
  g_pending.erase(g_pending.begin() + static_cast<std::ptrdiff_t>(i));
}

// Waits for the child until the deadline. Returns true with its status once it has ended;
// false while it is still running. A child someone else reaped (SIGCHLD ignored, a wait for
// any child elsewhere) reads as status 0: it did start.
bool waitFor(pid_t pid, int pidfd, Clock::time_point deadline, int* status) {
  for (;;) {
    const pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) {
      *status = 0;
      return true;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    } else {
      std::this_thread::sleep_for(std::min(left, milliseconds(5)));
    }
  }
}

// The opener outlived the wait: the loop reaps it when its pidfd says it has ended.
void keepPending(pid_t pid, int pidfd) {
  g_pending.push_back({pid, pidfd});
  if (pidfd >= 0) user::watchFd(pidfd, [] { reapOpeners(); });
}

HINSTANCE spawnError(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return failed(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
    case EACCES:
    case EPERM:
      return failed(SE_ERR_ACCESSDENIED, ERROR_ACCESS_DENIED);
    case ENOMEM:
    case EAGAIN:
      return failed(SE_ERR_OOM, ERROR_NOT_ENOUGH_MEMORY);
    default:
      return failed(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
  }
}

// The child's start: stdin from /dev/null, no inherited descriptors beyond 0-2 (the browser's
// protocol pipe must not leak into whatever the opener starts), default signals, own session.
class SpawnSetup {
 public:
  SpawnSetup() {
    haveActions_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    haveAttr_ = ::posix_spawnattr_init(&attr_) == 0;
    if (!haveActions_ || !haveAttr_) return;
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    ok_ = ::posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
          ::posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
          ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                 POSIX_SPAWN_SETSID) == 0 &&
          ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0 &&
          ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
  }
  ~SpawnSetup() {
    if (haveAttr_) ::posix_spawnattr_destroy(&attr_);
    if (haveActions_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool ok() const { return ok_; }
  bool chdir(const std::string& dir) {
    return ::posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str()) == 0;
  }
  int spawn(pid_t* pid, const std::string& program, char* const argv[]) {
    return ::posix_spawnp(pid, program.c_str(), &actions_, &attr_, argv, environ);
  }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attr_{};
  bool haveActions_ = false;
  bool haveAttr_ = false;
  bool ok_ = false;
};

}  // namespace

std::string openerPath() {
  const char* env = std::getenv("VELLOC_OPENER");
  if (env != nullptr && *env != '\0') return env;
  return "xdg-open";
}

void setOpenerTimeout(milliseconds timeout) { g_timeout = timeout < milliseconds(0) ? milliseconds(0) : timeout; }
milliseconds openerTimeout() { return g_timeout; }

std::size_t pendingOpeners() { return g_pending.size(); }

void reapOpeners() {
  for (std::size_t i = 0; i < g_pending.size();) {
    int status = 0;
    const pid_t r = ::waitpid(g_pending[i].pid, &status, WNOHANG);
    if (r == g_pending[i].pid || (r < 0 && errno == ECHILD)) {
      forget(i);
    } else {
      ++i;
    }
  }
}

}  // namespace vl::shell

HINSTANCE ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR, LPCSTR lpDirectory, INT) {
  using namespace vl::shell;
  reapOpeners();

  if (lpOperation != nullptr && *lpOperation != '\0' && !equalsNoCase(lpOperation, "open"))
    return failed(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
  if (lpFile == nullptr || *lpFile == '\0') return failed(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);

  std::string directory;
  if (lpDirectory != nullptr && *lpDirectory != '\0') {
    directory = vl::kernel::hostPathFromWindows(lpDirectory);
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return failed(SE_ERR_PNF, ERROR_PATH_NOT_FOUND);
  }

  const std::string program = openerPath();
  std::string argument = openerArgument(lpFile);
  std::string argv0 = program;
  char* argv[] = {argv0.data(), argument.data(), nullptr};

  SpawnSetup setup;
  if (!setup.ok() || (!directory.empty() && !setup.chdir(directory)))
    return failed(SE_ERR_OOM, ERROR_NOT_ENOUGH_MEMORY);
  pid_t pid = -1;
  const int err = setup.spawn(&pid, program, argv);
  if (err != 0) return spawnError(err);

  const int pidfd = openPidfd(pid);
  int status = 0;
  if (!waitFor(pid, pidfd, Clock::now() + g_timeout, &status)) {
    keepPending(pid, pidfd);
    return succeeded();
  }
  closeFd(pidfd);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return succeeded();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return failed(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
  return failed(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
}
