// The version fixtures built by version_fixtures.cmake, and small helpers to load, alter and
// write them back for the tests of the resource readers, the version services and
// CFileVersionInfo.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "base/wintypes.h"

#ifndef VELLOC_VERSION_FIXTURES
#error "VELLOC_VERSION_FIXTURES must name the folder of the built version fixtures"
#endif

namespace vl::test {

inline std::string fixturePath(std::string_view name) {
  return std::string(VELLOC_VERSION_FIXTURES) + "/" + std::string(name);
}

inline std::vector<BYTE> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<BYTE> fixture(std::string_view name) { return readBytes(fixturePath(name)); }

// A private folder for altered copies, removed with the object.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> serial{0};
    path_ = std::filesystem::temp_directory_path() /
            ("velloc-version-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string write(std::string_view name, const std::vector<BYTE>& bytes) const {
    const std::string p = (path_ / std::string(name)).string();
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << p;
    return p;
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Offset of the version node whose key is `key` (the node header sits 6 bytes before it).
inline std::size_t nodeOffset(const std::vector<BYTE>& bytes, std::u16string_view key) {
  std::vector<BYTE> pattern;
  for (char16_t c : key) {
    pattern.push_back(static_cast<BYTE>(c));
    pattern.push_back(static_cast<BYTE>(c >> 8));
  }
  pattern.push_back(0);
  pattern.push_back(0);
  auto it = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
  EXPECT_NE(it, bytes.end());
  EXPECT_GE(it - bytes.begin(), 6);
  return static_cast<std::size_t>(it - bytes.begin()) - 6;
}

inline void putWord(std::vector<BYTE>& bytes, std::size_t at, WORD value) {
  bytes.at(at) = static_cast<BYTE>(value);
  bytes.at(at + 1) = static_cast<BYTE>(value >> 8);
}

inline WORD getWord(const std::vector<BYTE>& bytes, std::size_t at) {
  return static_cast<WORD>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

// A tiny deterministic generator so that corruption runs repeat exactly.
class Lcg {
 public:
  explicit Lcg(std::uint64_t seed) : state_(seed) {}
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state_ >> 33);
  }

 private:
  std::uint64_t state_;
};

}  // namespace vl::test
