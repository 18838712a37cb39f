// The private profiles the browsers run in, under one root of this user's.
#include "iexplore/profiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "iexplore/browser_process.h"
#include "process_tree.h"

namespace vl::iexplore {
namespace {

constexpr std::time_t kUnclaimedGraceSeconds = 3600;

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
