#include "process_tree.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "kernel/process_stat.h"

namespace vl::iexplore::detail {
namespace {

constexpr int kMaxTreeDepth = 128;
// Directory entries are read in blocks of this size, one block per level of a tree.
constexpr std::size_t kEntriesBlock = 2048;
// A directory whose entries cannot all be removed is read again at most this often.
constexpr int kPasses = 8;

bool isDot(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

pid_t numberOf(const char* name) {
  pid_t v = 0;
  for (; *name >= '0' && *name <= '9'; ++name) v = v * 10 + (*name - '0');
  return v;
}

// Calls test(procFd, name) for each process's entry in /proc until it holds; the number of the
// process it held for, 0 for none.
template <typename Test>
pid_t forEachProcess(Test&& test) {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return 0;
  pid_t found = 0;
  alignas(dirent64) char block[4096];
  while (found == 0) {
    const ssize_t n = ::getdents64(proc, block, sizeof block);
    if (n <= 0) break;
    for (ssize_t off = 0; off < n && found == 0;) {
      const auto* e = reinterpret_cast<const dirent64*>(block + off);
      off += e->d_reclen;
      if (e->d_name[0] >= '1' && e->d_name[0] <= '9' && test(proc, e->d_name)) found = numberOf(e->d_name);
    }
  }
  ::close(proc);
  return found;
}

constexpr const char* kSocketLink = "SingletonSocket";
constexpr const char* kCookieLink = "SingletonCookie";

// Whether the directory holds the instance's socket and its cookie and nothing else.
bool holdsOnlyTheSocket(int dirFd) {
  alignas(dirent64) char block[kEntriesBlock];
  for (;;) {
    const ssize_t n = ::getdents64(dirFd, block, sizeof block);
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t off = 0; off < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(block + off);
      off += e->d_reclen;
      if (isDot(e->d_name)) continue;
      struct stat st;
      if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
      const bool socket = std::strcmp(e->d_name, kSocketLink) == 0 && S_ISSOCK(st.st_mode);
      const bool cookie = std::strcmp(e->d_name, kCookieLink) == 0 && S_ISLNK(st.st_mode);
      if (!socket && !cookie) return false;
    }
  }
}

void removeInstanceSocketOf(int profileFd) {
  // The profile's link names the socket: <directory>/org.chromium.Chromium.XXXXXX/SingletonSocket.
  char target[4096];
  const ssize_t n = ::readlinkat(profileFd, kSocketLink, target, sizeof target - 1);
  if (n <= 0 || target[0] != '/') return;
  target[n] = '\0';
  char* last = std::strrchr(target, '/');
  if (last == target || std::strcmp(last + 1, kSocketLink) != 0) return;
  *last = '\0';
  char* dirSlash = std::strrchr(target, '/');
  const char* dirName = dirSlash + 1;
  if (*dirName == '\0' || isDot(dirName)) return;
  // The directory's parent, which it is removed from.
  if (dirSlash != target) *dirSlash = '\0';
  const int parentFd = ::open(dirSlash == target ? "/" : target, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return;
  const int dirFd = ::openat(parentFd, dirName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (dirFd >= 0 && ::fstat(dirFd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
      holdsOnlyTheSocket(dirFd)) {
    ::unlinkat(dirFd, kSocketLink, 0);
    ::unlinkat(dirFd, kCookieLink, 0);
    ::unlinkat(parentFd, dirName, AT_REMOVEDIR);
  }
  if (dirFd >= 0) ::close(dirFd);
  ::close(parentFd);
}

}  // namespace

bool removeTreeAt(int parentFd, const char* name, dev_t device, int depth) {
  struct stat st;
  if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
  if (st.st_dev != device || depth > kMaxTreeDepth) return false;  // a mount point, or absurd depth
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  // Entries removed while the directory is read may hide others from that reading: read it
  // again until a reading finds it empty.
  for (int pass = 0; pass < kPasses; ++pass) {
    bool found = false;
    if (pass > 0 && ::lseek(fd, 0, SEEK_SET) != 0) break;
    alignas(dirent64) char block[kEntriesBlock];
    for (;;) {
      const ssize_t n = ::getdents64(fd, block, sizeof block);
      if (n <= 0) break;
      for (ssize_t off = 0; off < n;) {
        const auto* e = reinterpret_cast<const dirent64*>(block + off);
        off += e->d_reclen;
        if (isDot(e->d_name)) continue;
        found = true;
        removeTreeAt(fd, e->d_name, device, depth + 1);
      }
    }
    if (!found) break;
  }
  ::close(fd);
  return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool removeProfileAt(int parentFd, const char* name, dev_t device) {
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    removeInstanceSocketOf(fd);
    ::close(fd);
  }
  return removeTreeAt(parentFd, name, device);
}

int ownDirAt(int parentFd, const char* name, bool make) {
  if (make) ::mkdirat(parentFd, name, 0700);
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  bool ours = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
  if (ours && (st.st_mode & 077) != 0) ours = ::fchmod(fd, 0700) == 0;
  if (ours) ours = ::faccessat(fd, ".", W_OK | X_OK, 0) == 0;
  if (!ours) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool groupRuns(pid_t group) {
  return forEachProcess([group](int proc, const char* name) {
    kernel::ProcessStat st;
    return kernel::readProcessStatAt(proc, name, st) && st.group == group && !st.ended();
  }) > 0;
}

pid_t holderOf(ino_t socket, pid_t except) {
  // The link of a descriptor of that socket reads "socket:[<inode>]".
  char wanted[40] = "socket:[";
  std::size_t at = 8;
  char digits[24];
  int count = 0;
  for (unsigned long long v = socket; count == 0 || v > 0; v /= 10) digits[count++] = static_cast<char>('0' + v % 10);
  while (count > 0) wanted[at++] = digits[--count];
  wanted[at++] = ']';
  const std::size_t wantedLength = at;
  return forEachProcess([&](int proc, const char* name) {
    if (numberOf(name) == except) return false;
    char path[40];
    const std::size_t len = std::strlen(name);
    std::memcpy(path, name, len);
    std::memcpy(path + len, "/fd", 4);
    const int fds = ::openat(proc, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds < 0) return false;  // gone, or not ours to look into
    bool holds = false;
    alignas(dirent64) char block[kEntriesBlock];
    while (!holds) {
      const ssize_t n = ::getdents64(fds, block, sizeof block);
      if (n <= 0) break;
      for (ssize_t off = 0; off < n && !holds;) {
        const auto* e = reinterpret_cast<const dirent64*>(block + off);
        off += e->d_reclen;
        if (isDot(e->d_name)) continue;
        char target[64];
        const ssize_t t = ::readlinkat(fds, e->d_name, target, sizeof target);
        holds = t == static_cast<ssize_t>(wantedLength) && std::memcmp(target, wanted, wantedLength) == 0;
      }
    }
    ::close(fds);
    return holds;
  });
}

int openProcessFd(pid_t pid) {
  // Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace vl::iexplore::detail
