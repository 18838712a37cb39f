// Reading protocol messages without trusting their shape: a missing member or one of another
// type reads as empty.
#pragma once

#include <string>

#include "iexplore_chromium/cdp_dispatch.h"

namespace vl::iexplore::json {

inline const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

inline std::string text(const Json& object, const char* key) {
  const Json* m = member(object, key);
  return (m && m->is_string()) ? m->get<std::string>() : std::string();
}

inline bool flag(const Json& object, const char* key) {
  const Json* m = member(object, key);
  return m && m->is_boolean() && m->get<bool>();
}

inline const Json& objectAt(const Json& object, const char* key) {
  static const Json empty = Json::object();
  const Json* m = member(object, key);
  return (m && m->is_object()) ? *m : empty;
}

inline bool number(const Json& object, const char* key, double& out) {
  const Json* m = member(object, key);
  if (!m || !m->is_number()) return false;
  out = m->get<double>();
  return true;
}

}  // namespace vl::iexplore::json
