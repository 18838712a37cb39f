// What the two clients of the browser benchmark (the program's probe and the minimal client)
// measure of themselves and how they tell the harness: one line at a time on a descriptor.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

namespace vl::bench {

inline long long nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A whole decimal number from the environment, else the fallback.
inline long envNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return (end && *end == '\0') ? n : fallback;
}

// This process's CPU time so far (user, system), in microseconds.
inline std::string cpuTime() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return std::to_string(static_cast<long long>(u.ru_utime.tv_sec) * 1'000'000 + u.ru_utime.tv_usec) + " " +
         std::to_string(static_cast<long long>(u.ru_stime.tv_sec) * 1'000'000 + u.ru_stime.tv_usec);
}

// VmRSS and VmHWM of this process, in kB.
inline std::pair<long, long> residentMemory() {
  std::ifstream in("/proc/self/status");
  std::string line;
  long rss = -1, hwm = -1;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::atol(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) hwm = std::atol(line.c_str() + 6);
  }
  return {rss, hwm};
}

// One report line to the harness; nothing when there is no descriptor.
inline void reportLine(int fd, const std::string& line) {
  if (fd < 0) return;
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace vl::bench
