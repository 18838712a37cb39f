// What a navigation's request carried: the headers the page added, and the body's exact bytes.
#include "iexplore_chromium/navigation_tracker.h"

#include <algorithm>
#include <array>

#include "iexplore/upload_body.h"
#include "iexplore_chromium/json_util.h"

namespace vl::iexplore {
bool NavigationTracker::isBrowserHeader(std::string_view name) {
  // What the browser puts on its own requests: identification, negotiation, caching, cookies,
  // the referrer and origin, and every Sec-* header (client hints, fetch metadata).
  static constexpr std::array<std::string_view, 17> kNames = {
      "Accept",       "Accept-Encoding", "Accept-Language", "Cache-Control", "Connection",
      "Content-Length", "Cookie",        "DNT",             "Host",          "Origin",
      "Pragma",       "Priority",        "Purpose",         "Referer",       "Upgrade-Insecure-Requests",
      "User-Agent",   "X-Client-Data"};
  if (startsWithIgnoreCase(name, "Sec-")) return true;
  return std::any_of(kNames.begin(), kNames.end(),
                     [&](std::string_view n) { return n.size() == name.size() && startsWithIgnoreCase(name, n); });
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
