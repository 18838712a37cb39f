// Chromium's program, command line, environment and process, as the browser server starts it.
#include "iexplore_chromium/launcher.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "iexplore_chromium/quiet_browser.h"

extern char** environ;

namespace vl::iexplore {
namespace {

// What Chromium adds to its temporary directory for its instance's socket:
// /org.chromium.Chromium.XXXXXX/SingletonSocket, and a little for other brands' longer names.
constexpr std::size_t kSocketPathTail = 48;

// Moves a descriptor above the range the child's dup2 targets use, so that no target is also a
// source (dup2 onto itself would keep close-on-exec set).
int above(int fd, int floor) {
  if (fd >= floor) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, floor);
  int err = errno;
  ::close(fd);
  errno = err;
  return moved;
}

}  // namespace

BrowserSearch findBrowser(const char* setting, const char* searchPath) {
  static constexpr std::array<std::string_view, 3> kNames = {"chromium", "chromium-browser", "google-chrome"};
  return findBrowser(setting, searchPath, kNames);
}

std::optional<std::string> findBrowserExecutable(const char* setting, const char* searchPath) {
  auto search = findBrowser(setting, searchPath);
  if (!search.command) return std::nullopt;
  return search.command->executable;
}

std::vector<std::string> browserArguments(const LaunchOptions& o) {
  std::vector<std::string> args = {
      o.executable,
      "--remote-debugging-pipe",
      "--user-data-dir=" + o.profileDir,
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-default-apps",
      "--disable-auto-reload",
  };
  for (auto& s : quietSwitches()) args.push_back(std::move(s));
  if (o.noSandbox) args.emplace_back("--no-sandbox");
  if (o.headless) args.emplace_back("--headless=new");
  if (o.wayland) args.emplace_back("--ozone-platform=wayland");
  args.insert(args.end(), o.proxyArgs.begin(), o.proxyArgs.end());
  // The browser takes only the last --disable-features: the caller's go into ours.
  std::string features(quietDisabledFeatures());
  constexpr std::string_view kFeatures = "--disable-features=";
  std::vector<std::string> extra;
  for (const auto& a : o.extraArgs) {
    if (a.compare(0, kFeatures.size(), kFeatures) != 0) {
      extra.push_back(a);
    } else if (a.size() > kFeatures.size()) {
      features += "," + a.substr(kFeatures.size());
    }
  }
  args.push_back(std::string(kFeatures) + features);
  args.insert(args.end(), extra.begin(), extra.end());
  args.emplace_back("about:blank");
  return args;
}

std::vector<std::string> browserEnvironment(const LaunchOptions& options, const char* const* environment) {
  // The browser's temporary files (its instance's socket among them) go into its profile, and
  // with it, unless the socket's path would be too long there. Chromium will not start without
  // a temporary directory it can write, so an unusable one of the user's is never kept.
  const char* inherited = nullptr;
  for (const char* const* e = environment; e && *e; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) == 0) inherited = *e + 7;
  const std::string userTmp = (inherited && inherited[0] == '/') ? inherited : "/tmp";
  struct stat tmpStat;
  const bool userTmpUsable = ::stat(userTmp.c_str(), &tmpStat) == 0 && S_ISDIR(tmpStat.st_mode) &&
                             ::access(userTmp.c_str(), W_OK | X_OK) == 0;
  std::vector<std::string> env;
  if (!options.profileDir.empty()) {
    const std::string browserTmp = options.profileDir + "/tmp";
    const bool socketFits = browserTmp.size() + kSocketPathTail <= sizeof(sockaddr_un::sun_path) - 1;
    if (socketFits || !userTmpUsable) env.push_back("TMPDIR=" + browserTmp);
    env.push_back("BREAKPAD_DUMP_LOCATION=" + options.profileDir + "/Crash Reports");
  }
  for (const char* const* e = environment; e && *e; ++e) {
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& mine) {
      const std::size_t eq = mine.find('=');
      return std::strncmp(*e, mine.c_str(), eq + 1) == 0;
    });
    if (!replaced) env.emplace_back(*e);
  }
  return env;
}

std::optional<LaunchedBrowser> spawnBrowser(const LaunchOptions& options) {
  if (!options.profileDir.empty()) {
    for (const char* sub : {"/tmp", "/Crash Reports"}) {
      if (::mkdir((options.profileDir + sub).c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    }
    if (!writeQuietPreferences(options.profileDir)) return std::nullopt;
  }

  int cmd[2], ev[2];
  if (::pipe2(cmd, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(ev, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(cmd[0]);
    ::close(cmd[1]);
    errno = err;
    return std::nullopt;
  }
  constexpr int kFloor = 10;
  int fds[4] = {above(cmd[0], kFloor), above(cmd[1], kFloor), above(ev[0], kFloor), above(ev[1], kFloor)};
  auto closeAll = [&] {
    int err = errno;
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
    errno = err;
  };
  for (int fd : fds) {
    if (fd < 0) {
      closeAll();
      return std::nullopt;
    }
  }
  const int cmdRead = fds[0], cmdWrite = fds[1], evRead = fds[2], evWrite = fds[3];
  // The keeper's descriptor too, a copy above the floor like the pipes' ends: one that is also
  // a dup2 target would be lost.
  int keeper = -1;
  if (options.keeperFd >= 0) {
    keeper = ::fcntl(options.keeperFd, F_DUPFD_CLOEXEC, kFloor);
    if (keeper < 0) {
      closeAll();
      return std::nullopt;
    }
  }
  auto closeKeeper = [&] {
    if (keeper < 0) return;
    const int err = errno;
    ::close(keeper);
    errno = err;
  };

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!options.keepStderr) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  posix_spawn_file_actions_adddup2(&actions, cmdRead, 3);
  posix_spawn_file_actions_adddup2(&actions, evWrite, 4);
  int next = 5;
  if (options.outlive) posix_spawn_file_actions_adddup2(&actions, cmdWrite, next++);
  if (keeper >= 0) posix_spawn_file_actions_adddup2(&actions, keeper, next++);
  posix_spawn_file_actions_addclosefrom_np(&actions, next);

  // A session of its own: the terminal's Ctrl+C or hang-up, meant for the tool, leaves the
  // browser alone, and the whole process group can be ended at once if the start fails.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::vector<std::string> args = browserArguments(options);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> envText = browserEnvironment(options, environ);
  std::vector<char*> envp;
  envp.reserve(envText.size() + 1);
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, options.executable.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  closeKeeper();
  if (rc != 0) {
    closeAll();
    errno = rc;
    return std::nullopt;
  }
  ::close(cmdRead);
  ::close(evWrite);
  return LaunchedBrowser{pid, cmdWrite, evRead};
}

}  // namespace vl::iexplore
