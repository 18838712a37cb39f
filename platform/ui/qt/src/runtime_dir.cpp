#include "runtime_dir.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/process_stat.h"

namespace vl::ui::qt {
namespace {

constexpr std::string_view kPrefix = "velloc-qt-";
// One whose maker cannot be told (made by an older version) may belong to a start under way.
constexpr std::time_t kUnnamedGraceSeconds = 3600;

std::string tmpdir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && tmp[0] == '/' ? tmp : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Reads the digits at the front of text into out and drops them with the '-' after them.
bool takeNumber(std::string_view& text, unsigned long long& out) {
  std::size_t i = 0;
  out = 0;
  while (i < text.size() && i < 20 && text[i] >= '0' && text[i] <= '9')
    out = out * 10 + static_cast<unsigned>(text[i++] - '0');
  if (i == 0 || i >= text.size() || text[i] != '-') return false;
  text.remove_prefix(i + 1);
  return true;
}

// Whether the directory's maker has ended: a name of <pid>-<start>-XXXXXX whose process no
// longer runs; for another name, whether it is older than the grace.
bool makerEnded(std::string_view rest, const struct stat& st, std::time_t now) {
  unsigned long long pid = 0, start = 0;
  if (takeNumber(rest, pid) && takeNumber(rest, start) && rest.size() == 6 && pid > 0 && pid < (1ULL << 31)) {
    vl::kernel::ProcessStat maker;
    return !vl::kernel::readProcessStat(static_cast<pid_t>(pid), maker) || maker.ended() || maker.start != start;
  }
  return now - st.st_mtime > kUnnamedGraceSeconds;
}

}  // namespace

int StartRuntimeDir::removeStale(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  const std::time_t now = std::time(nullptr);
  int removed = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.substr(0, kPrefix.size()) != kPrefix) continue;
    const std::string path = dir + "/" + std::string(name);
    struct stat st;
    // Ours, and a directory itself, not a link to one.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (!makerEnded(name.substr(kPrefix.size()), st, now)) continue;
    std::error_code ec;
    if (std::filesystem::remove_all(path, ec) > 0 && !ec) ++removed;
  }
  ::closedir(d);
  return removed;
}

StartRuntimeDir::StartRuntimeDir() {
  const std::string tmp = tmpdir();
  removeStale(tmp);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return;
  vl::kernel::ProcessStat self;
  if (!vl::kernel::readProcessStat(::getpid(), self)) return;  // Qt makes its own, as it always did
  std::string pattern = tmp + "/" + std::string(kPrefix) + std::to_string(::getpid()) + "-" +
                        std::to_string(self.start) + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) return;
  dir_ = pattern;
  ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
}

void StartRuntimeDir::remove() {
  if (dir_.empty()) return;
  ::unsetenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
  // Empty again, so the destructor's later call does nothing.
  dir_.clear();
}

}  // namespace vl::ui::qt
