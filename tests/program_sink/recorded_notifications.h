#pragma once

#include <functional>
#include <string>
#include <vector>

struct Notification {
  enum Kind { Refresh, DocumentComplete } kind;
  std::string url;
  std::string postData;
  std::string headers;
  bool operator==(const Notification&) const = default;
};

std::vector<Notification>& notifications();

// Called at each notification, before it is recorded, when set.
std::function<void()>& notificationProbe();
