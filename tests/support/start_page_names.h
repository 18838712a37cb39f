// The start page's file name for a given second, as anyone who knows the clock can work it out
// (the writer seeds the Windows C runtime's generator with the time and draws twice).
#pragma once

#include <string>

#include "base/crt.h"

namespace vl::test {

inline std::string startPageNameForSecond(__time64_t second) {
  vl::base::crtSrand(static_cast<unsigned int>(second));
  const int first = vl::base::crtRand();
  const int drawnSecond = vl::base::crtRand();
  return "btw" + std::to_string(drawnSecond) + std::to_string(first) + ".htm";
}

}  // namespace vl::test
