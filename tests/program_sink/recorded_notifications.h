#pragma once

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
