#include <algorithm>
#include <cctype>
#include <cstring>

#include "iexplore/engine.h"
#include "kernel/paths.h"

namespace vl::iexplore {
namespace {

std::string percentEncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("-._~/!$&'()*+,;=:@", c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string navigableUrl(std::string_view s) {
  if (s.empty()) return "about:blank";
  const bool drive = s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' &&
                     (s[2] == '\\' || s[2] == '/');
  const bool rooted = s[0] == '\\' || s[0] == '/';
  if (drive || rooted) return "file://" + percentEncodePath(kernel::hostPathFromWindows(s));
  const std::size_t colon = s.find(':');
  const bool scheme = colon != std::string_view::npos && colon > 0 &&
                      std::isalpha(static_cast<unsigned char>(s[0])) &&
                      std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
                        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                      });
  if (scheme) return std::string(s);
  return "http://" + std::string(s);
}

}  // namespace vl::iexplore
