#include "process_tree.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vl::iexplore::detail {
namespace {

constexpr int kMaxTreeDepth = 128;
// Directory entries are read in blocks of this size, one block per level of a tree.
constexpr std::size_t kEntriesBlock = 2048;
// A directory whose entries cannot all be removed is read again at most this often.
constexpr int kPasses = 8;

bool isDot(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

// Reads a decimal number at p, after spaces; advances p past it.
bool readNumber(const char*& p, long long& out) {
  while (*p == ' ') ++p;
  bool negative = *p == '-';
  if (negative) ++p;
  if (*p < '0' || *p > '9') return false;
  long long v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
  out = negative ? -v : v;
  return true;
}

// Whether /proc/<name> is a live process of the group.
bool memberRuns(int procFd, const char* name, pid_t group) {
  char path[40];
  const std::size_t len = std::strlen(name);
  if (len > 20) return false;
  std::memcpy(path, name, len);
  std::memcpy(path + len, "/stat", 6);
  const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The command's name, in parentheses, is at most 16 bytes: the fields after it fit.
  char text[512];
  ssize_t n;
  do {
    n = ::read(fd, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* p = std::strrchr(text, ')');
  if (!p) return false;
  ++p;
  while (*p == ' ') ++p;
  const char state = *p;
  if (state == '\0') return false;
  ++p;
  long long parent = 0, processGroup = 0;
  if (!readNumber(p, parent) || !readNumber(p, processGroup)) return false;
  return processGroup == group && state != 'Z' && state != 'X';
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

bool groupRuns(pid_t group) {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return false;
  bool runs = false;
  alignas(dirent64) char block[4096];
  while (!runs) {
    const ssize_t n = ::getdents64(proc, block, sizeof block);
    if (n <= 0) break;
    for (ssize_t off = 0; off < n && !runs;) {
      const auto* e = reinterpret_cast<const dirent64*>(block + off);
      off += e->d_reclen;
      if (e->d_name[0] >= '1' && e->d_name[0] <= '9') runs = memberRuns(proc, e->d_name, group);
    }
  }
  ::close(proc);
  return runs;
}

int openProcessFd(pid_t pid) {
  // Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace vl::iexplore::detail
