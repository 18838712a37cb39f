// Shared by the engine's parts (engine.cpp, engine_sessions.cpp).
#pragma once

#include <string_view>

namespace vl::iexplore {

// Whether an event of this method reaches the engine at all (the rest is skipped unparsed).
bool engineWantsEvent(std::string_view method);

}  // namespace vl::iexplore
