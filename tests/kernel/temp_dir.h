// A private directory for one test, removed with everything in it afterwards.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kernel/paths.h"

namespace vl::kernel::test {

// Ties one directory's lifetime to the object. Copying is deleted because a second owner would
// remove the directory while the first still used it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string
    // and is copied to path_ only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "velloc-kernel-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // Directories a test made unwritable must be writable again to be emptied.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // is_directory follows links, so the symlink test keeps chmod off a link's target. The mode
      // changes before increment descends, so an unreadable directory can be opened.
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& host() const { return path_; }
  std::string host(const std::string& name) const { return path_ + "/" + name; }
  // The same places in the Windows-style view.
  std::string windows() const { return windowsPathFromHost(path_); }
  std::string windows(const std::string& name) const { return windowsPathFromHost(host(name)); }

 private:
  std::string path_;
};

inline void writeFile(const std::string& hostPath, const std::string& bytes, mode_t mode = 0644) {
  {
    // The inner scope closes the stream before chmod, so a read-only mode can't hinder the write.
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  ::chmod(hostPath.c_str(), mode);
}

inline std::string readFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  // A file that can't be opened reads as an empty string, just like an empty file.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vl::kernel::test
