// The tracker dialog's two browser notifications, recorded with the time they arrived. Linked in
// place of the program's own (which do nothing) by every executable of this folder.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/cstring.h"

namespace vl::test {

struct Notification {
  enum Kind { Refresh, DocumentComplete } kind;
  std::string url;
  std::string postData;
  std::string headers;
  std::chrono::steady_clock::time_point at{};

  // What was reported, whenever it was.
  bool operator==(const Notification& o) const {
    return kind == o.kind && url == o.url && postData == o.postData && headers == o.headers;
  }
};

std::vector<Notification>& notifications();

// The program's text as the bytes it holds.
std::string bytes(const CString& s);

}  // namespace vl::test
