// The proxy setting read from an environment of the test's own.
#pragma once

#include <map>
#include <string>

#include "iexplore/proxy_setting.h"

namespace vl::iexplore::test {

using Env = std::map<std::string, std::string>;

inline ProxySetting settingFor(const Env& env) {
  return proxySetting([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

}  // namespace vl::iexplore::test
