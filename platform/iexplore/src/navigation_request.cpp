// What a navigation's request carried: the headers the page added, and the body's exact bytes.
#include "iexplore/navigation_tracker.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "json_util.h"

namespace vl::iexplore {
namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Standard base64 with or without padding; nothing for anything else.
std::optional<std::string> decodeBase64(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!in.empty() && in.back() == '=') in.remove_suffix(1);
  if (in.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(in.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace

bool NavigationTracker::isBrowserHeader(std::string_view name) {
  // What the browser puts on its own requests: identification, negotiation, caching, cookies,
  // the referrer and origin, and every Sec-* header (client hints, fetch metadata).
  static constexpr std::array<std::string_view, 17> kNames = {
      "Accept",       "Accept-Encoding", "Accept-Language", "Cache-Control", "Connection",
      "Content-Length", "Cookie",        "DNT",             "Host",          "Origin",
      "Pragma",       "Priority",        "Purpose",         "Referer",       "Upgrade-Insecure-Requests",
      "User-Agent",   "X-Client-Data"};
  if (name.size() >= 4 && equalsIgnoreCase(name.substr(0, 4), "Sec-")) return true;
  return std::any_of(kNames.begin(), kNames.end(), [&](std::string_view n) { return equalsIgnoreCase(n, name); });
}

std::string NavigationTracker::extraHeaders(const Json& headers) {
  std::string out;
  if (!headers.is_object()) return out;
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (!it.value().is_string() || isBrowserHeader(it.key())) continue;
    out += it.key();
    out += ": ";
    out += it.value().get<std::string>();
    out += "\r\n";
  }
  return out;
}

std::string NavigationTracker::postDataBytes(const Json& request) {
  if (const Json* entries = json::member(request, "postDataEntries"); entries && entries->is_array()) {
    std::string out;
    for (const Json& e : *entries) {
      if (auto bytes = decodeBase64(json::text(e, "bytes"))) out += *bytes;
    }
    return out;
  }
  return json::text(request, "postData");
}

}  // namespace vl::iexplore
