// The tracker dialog's two browser notifications (OnBrowserRefresh, OnBrowserDocumentComplete),
// recorded in order with the time each arrived. recorded_notifications.cpp defines them in place
// of the program's own (which do nothing): an executable links its object ahead of the program,
// never through an archive the program's definitions could win over.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vl::test {

struct Notification {
  enum Kind { Refresh, DocumentComplete } kind;
  std::string url;
  std::string postData;  // Refresh only
  std::string headers;   // Refresh only
  std::chrono::steady_clock::time_point at{};

  // What was reported, whenever it was.
  bool operator==(const Notification& o) const {
    return kind == o.kind && url == o.url && postData == o.postData && headers == o.headers;
  }
};

// Every notification so far; a test clears it when it starts.
std::vector<Notification>& notifications();

// Called at each notification before it is recorded, when set: a test's look at the program
// at that moment. Reset it when done.
std::function<void()>& notificationProbe();

}  // namespace vl::test
