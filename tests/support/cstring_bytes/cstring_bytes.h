// A CString's bytes as a std::string, its length's worth (a zero byte inside included), so that
// a test compares the program's text byte for byte and gtest prints what differs.
#pragma once

#include <cstddef>
#include <string>

#include "base/cstring.h"

namespace vl::test {

inline std::string bytes(const CString& s) {
  return std::string(s.GetString(), static_cast<std::size_t>(s.GetLength()));
}

}  // namespace vl::test
