#include "kernel/process_stat.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vl::kernel {
namespace {

// Reads a decimal number after spaces and advances past it.
bool readNumber(const char*& p, unsigned long long& out) {
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return false;
  unsigned long long v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<unsigned>(*p++ - '0');
  out = v;
  return true;
}

bool skipField(const char*& p) {
  while (*p == ' ') ++p;
  if (*p == '\0') return false;
  while (*p != ' ' && *p != '\0') ++p;
  return true;
}

// Parses the stat file open as fd, and closes it.
bool parse(int fd, ProcessStat& out) {
  // The command's name, in parentheses, is at most 16 bytes: the fields up to the start time
  // fit.
  char text[1024];
  ssize_t n;
  do {
    n = ::read(fd, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  // The name may hold anything, a ')' too: the fields follow its last one.
  const char* p = std::strrchr(text, ')');
  if (!p) return false;
  ++p;
  while (*p == ' ') ++p;
  if (*p == '\0') return false;
  ProcessStat s;
  s.state = *p++;
  unsigned long long parent = 0, group = 0;
  if (!readNumber(p, parent) || !readNumber(p, group)) return false;
  // Fields 6 to 21 (session ... itrealvalue), then 22, the start time.
  for (int field = 6; field <= 21; ++field)
    if (!skipField(p)) return false;
  if (!readNumber(p, s.start)) return false;
  s.group = static_cast<pid_t>(group);
  out = s;
  return true;
}

}  // namespace

bool readProcessStatAt(int procFd, const char* name, ProcessStat& out) {
  char path[48];
  const std::size_t len = std::strlen(name);
  if (len == 0 || len > 24) return false;
  std::memcpy(path, name, len);
  std::memcpy(path + len, "/stat", 6);
  const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
  return fd >= 0 && parse(fd, out);
}

bool readProcessStat(pid_t pid, ProcessStat& out) {
  if (pid <= 0) return false;
  // "/proc/<pid>/stat", written without the C library's formatting.
  char digits[24];
  int count = 0;
  for (unsigned long v = static_cast<unsigned long>(pid); v > 0; v /= 10)
    digits[count++] = static_cast<char>('0' + v % 10);
  char path[48] = "/proc/";
  std::size_t at = 6;
  while (count > 0) path[at++] = digits[--count];
  std::memcpy(path + at, "/stat", 6);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  return fd >= 0 && parse(fd, out);
}

}  // namespace vl::kernel
