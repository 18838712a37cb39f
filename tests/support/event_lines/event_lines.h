// The browser engine's events as lines of text, the one vocabulary in which the engine's tests
// write the events they expect:
//   BeforeNavigate2   "BN2 <who> <url>[ post=<body>][ hdr=<headers>][ target=<frame name>]"
//   DocumentComplete  "DC <who> <url>"
//   DownloadBegin     "DB"
//   DownloadEnd       "DE"
//   Quit              "Quit"
//   FrameGone         "Gone <who>"
// <who> names the object: by default "top" for the top-level page and "f<id>" for any other (a
// test that cannot know the engine's ids names them itself). " post=" stands whenever the
// request had a body, an empty one too; " hdr=" and " target=" only when not empty. Values are
// their bytes as they are (gtest escapes what it cannot print when a comparison fails).
#pragma once

#include <string>

#include "iexplore/engine_events.h"

namespace vl::test {

// "top", or "f" and the engine's id.
std::string defaultName(vl::iexplore::FrameRef frame);

std::string eventLine(const vl::iexplore::EngineEvent& e, const std::string& who);
inline std::string eventLine(const vl::iexplore::EngineEvent& e) { return eventLine(e, defaultName(e.frame)); }

}  // namespace vl::test
