// The Chromium engine as the executable chooses it: registerServer(&launchChromium). Its class
// (engine.h) is for the tests and benchmarks that reach its extras.
#pragma once

#include <memory>

#include "iexplore/engine.h"

namespace vl::iexplore {

// Finds Chromium (VELLOC_BROWSER, else chromium, chromium-browser or google-chrome on PATH)
// and starts it quiet (quiet_browser.h), with the tester's proxy, in a private profile.
std::unique_ptr<EngineStart> launchChromium(const EngineOptions& options);

}  // namespace vl::iexplore
