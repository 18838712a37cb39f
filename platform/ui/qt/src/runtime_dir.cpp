/*
 * Gives the process a fresh temporary directory as XDG_RUNTIME_DIR when that variable is unset or
 * empty, and takes both away again in remove().
 */
#include "runtime_dir.h"

#include <cstdlib>
#include <filesystem>

namespace vl::ui::qt {

StartRuntimeDir::StartRuntimeDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/velloc-qt-XXXXXX";
  if (!::mkdtemp(pattern.data())) return;  // Qt makes its own, as it always did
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
