#include "iexplore/launcher.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "iexplore/quiet_browser.h"
#include "kernel/process_stat.h"
#include "process_tree.h"

extern char** environ;

namespace vl::iexplore {
namespace {

constexpr std::time_t kUnclaimedGraceSeconds = 3600;
// What Chromium adds to its temporary directory for its instance's socket:
// /org.chromium.Chromium.XXXXXX/SingletonSocket, and a little for other brands' longer names.
constexpr std::size_t kSocketPathTail = 48;

// Why a file cannot be run as the browser; nothing when it can.
std::optional<std::string> unusable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "does not exist";
    return std::string("cannot be examined (") + std::strerror(errno) + ")";
  }
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (::access(path.c_str(), X_OK) != 0) return "is not executable";
  return std::nullopt;
}

std::string defaultSearchPath() {
  std::size_t n = ::confstr(_CS_PATH, nullptr, 0);
  if (n == 0) return "/usr/bin:/bin";
  std::string path(n, '\0');
  ::confstr(_CS_PATH, path.data(), n);
  path.resize(n - 1);
  return path;
}

std::optional<std::string> lookUp(std::string_view name, const std::string& searchPath, std::string_view subject,
                                  std::vector<std::string>& problems) {
  const std::size_t before = problems.size();
  bool searched = false;
  std::size_t start = 0;
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    std::string dir = searchPath.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    searched = true;
    std::string candidate = dir + "/" + std::string(name);
    auto why = unusable(candidate);
    if (!why) return candidate;
    // Absence is the common case and says nothing; a file that is there but unusable is news.
    if (*why != "does not exist") problems.push_back(std::string(subject) + candidate + " " + *why);
  }
  if (problems.size() == before) {
    problems.push_back(std::string(subject) +
                       (searched ? "not found on PATH" : "not found: PATH has no absolute directory"));
  }
  return std::nullopt;
}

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

std::optional<std::pair<pid_t, unsigned long long>> readOwner(int profileFd) {
  int fd = ::openat(profileFd, std::string(ProfileStore::kOwnerFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[128];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  long long pid = 0;
  unsigned long long start = 0;
  if (std::sscanf(buf, "%lld %llu", &pid, &start) != 2 || pid <= 0) return std::nullopt;
  return std::make_pair(static_cast<pid_t>(pid), start);
}

}  // namespace

std::optional<std::vector<std::string>> splitShellWords(std::string_view text, std::string* error) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;  // a word has begun, even if it is still empty ('' or "")
  enum { Plain, Single, Double } quote = Plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote == Single) {
      if (c == '\'') quote = Plain;
      else word.push_back(c);
      continue;
    }
    if (quote == Double) {
      if (c == '"') {
        quote = Plain;
      } else if (c == '\\' && i + 1 < text.size() && std::strchr("$`\"\\\n", text[i + 1])) {
        if (text[++i] != '\n') word.push_back(text[i]);
      } else {
        word.push_back(c);
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '\'' || c == '"') {
      quote = c == '\'' ? Single : Double;
      inWord = true;
    } else if (c == '\\' && i + 1 < text.size()) {
      if (text[++i] != '\n') {
        word.push_back(text[i]);
        inWord = true;
      }
    } else {
      word.push_back(c);  // a backslash at the very end stays, as in sh
      inWord = true;
    }
  }
  if (quote != Plain) {
    if (error) *error = quote == Single ? "a single quote is not closed" : "a double quote is not closed";
    return std::nullopt;
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::optional<std::string> findProgram(std::string_view program, std::string_view prefix, const char* searchPath,
                                       std::vector<std::string>& problems) {
  if (program.find('/') != std::string_view::npos) {
    const std::string path(program);
    if (auto why = unusable(path)) {
      problems.push_back(std::string(prefix) + path + " " + *why);
      return std::nullopt;
    }
    return path;
  }
  const std::string subject = std::string(prefix) + std::string(program) + ": ";
  return lookUp(program, searchPath ? std::string(searchPath) : defaultSearchPath(), subject, problems);
}

BrowserSearch findBrowser(const char* setting, const char* searchPath) {
  BrowserSearch search;
  if (setting && *setting) {
    std::string error;
    auto words = splitShellWords(setting, &error);
    if (!words) {
      search.problems.push_back(std::string("VELLOC_BROWSER cannot be read as a command: ") + error);
      return search;
    }
    if (!words->empty()) {
      if (auto exe = findProgram(words->front(), "VELLOC_BROWSER: ", searchPath, search.problems)) {
        search.command = BrowserCommand{*exe, std::vector<std::string>(words->begin() + 1, words->end())};
        search.problems.clear();
      }
      return search;
    }
  }
  for (std::string_view name : {"chromium", "chromium-browser", "google-chrome"}) {
    if (auto exe = findProgram(name, "", searchPath, search.problems)) {
      search.command = BrowserCommand{*exe, {}};
      search.problems.clear();  // the ones passed over do not matter now
      return search;
    }
  }
  return search;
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

std::optional<unsigned long long> processStartTime(pid_t pid) {
  kernel::ProcessStat st;
  if (!kernel::readProcessStat(pid, st) || st.ended()) return std::nullopt;
  return st.start;
}

bool processGroupRuns(pid_t group) { return detail::groupRuns(group); }

namespace {

std::pair<std::string, std::string> splitPath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The root made, or taken over when it is a directory of ours that we can write.
bool ownRoot(const std::string& root) {
  const auto [parent, name] = splitPath(root);
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return false;
  const int fd = detail::ownDirAt(parentFd, name.c_str(), true);
  ::close(parentFd);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The standard root in `base` when it can be used: a directory of ours there, or none yet in a
// directory we can write (the first profile makes it, so that nothing of ours is made before a
// keeper is there to remove it).
std::optional<std::string> rootIn(std::string base) {
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string name = ProfileStore::standardRootName();
  const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (baseFd < 0) return std::nullopt;
  const int fd = detail::ownDirAt(baseFd, name.c_str(), false);
  struct stat st;
  const bool absent = fd < 0 && ::fstatat(baseFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
  const bool usable = fd >= 0 || (absent && ::faccessat(baseFd, ".", W_OK | X_OK, 0) == 0);
  if (fd >= 0) ::close(fd);
  ::close(baseFd);
  if (!usable) return std::nullopt;
  return base + "/" + name;
}

}  // namespace

// The user's temporary directory first; when that cannot be written, the session's runtime
// directory, then /tmp, so that a browser can still be started.
ProfileStore ProfileStore::standard() {
  const char* env = std::getenv("TMPDIR");
  std::string tmp = (env && env[0] == '/') ? std::string(env) : std::string("/tmp");
  std::vector<std::string> bases{tmp};
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') bases.emplace_back(runtime);
  bases.emplace_back("/tmp");
  for (const auto& base : bases)
    if (auto root = rootIn(base)) return ProfileStore(*root, true);
  while (tmp.size() > 1 && tmp.back() == '/') tmp.pop_back();
  return ProfileStore(tmp, false);
}

std::string ProfileStore::standardRootName() { return "velloc-" + std::to_string(::geteuid()); }

std::optional<std::string> ProfileStore::create() const {
  for (int attempt = 0;; ++attempt) {
    std::string templ = root_ + "/" + std::string(shared_ ? kPrefix : kUnsharedPrefix) + "XXXXXX";
    if (::mkdtemp(templ.data())) return templ;
    // The last session's keeper may have removed the empty root a moment ago: make it again.
    if (errno != ENOENT || !shared_ || attempt > 0 || !ownRoot(root_)) return std::nullopt;
  }
}

bool ProfileStore::claim(const std::string& dir, pid_t pid) {
  std::string path = dir + "/" + std::string(kOwnerFile);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string text = std::to_string(pid) + " " + std::to_string(processStartTime(pid).value_or(0)) + "\n";
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok;
}

int ProfileStore::removeDead() const {
  if (!shared_) return 0;
  int rootFd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (rootFd < 0) return 0;
  struct stat rootSt;
  if (::fstat(rootFd, &rootSt) != 0) {
    ::close(rootFd);
    return 0;
  }
  DIR* dir = ::fdopendir(::dup(rootFd));
  std::vector<std::string> names;
  if (dir) {
    while (dirent* e = ::readdir(dir)) {
      if (std::string_view(e->d_name).substr(0, kPrefix.size()) == kPrefix) names.emplace_back(e->d_name);
    }
    ::closedir(dir);
  }
  int removed = 0;
  const std::time_t now = std::time(nullptr);
  for (const auto& name : names) {
    struct stat st;
    if (::fstatat(rootFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    int fd = ::openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    auto owner = readOwner(fd);
    ::close(fd);
    bool dead;
    if (owner) {
      auto start = processStartTime(owner->first);
      dead = !start || *start != owner->second;
    } else {
      dead = now - st.st_mtime > kUnclaimedGraceSeconds;
    }
    if (dead && detail::removeProfileAt(rootFd, name.c_str(), rootSt.st_dev)) ++removed;
  }
  ::close(rootFd);
  return removed;
}

bool ProfileStore::removeTree(const std::string& dir) {
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t slash = path.rfind('/');
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return false;
  int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return false;
  struct stat st;
  bool ok = false;
  if (::fstatat(parentFd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    ok = detail::removeProfileAt(parentFd, base.c_str(), S_ISDIR(st.st_mode) ? st.st_dev : 0);
  } else {
    ok = errno == ENOENT;
  }
  ::close(parentFd);
  return ok;
}

}  // namespace vl::iexplore
