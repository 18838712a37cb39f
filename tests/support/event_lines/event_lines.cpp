#include "event_lines.h"

namespace vl::test {

using vl::iexplore::EngineEvent;

std::string defaultName(vl::iexplore::FrameRef frame) {
  return frame.isTopLevel() ? "top" : "f" + std::to_string(frame.id);
}

std::string eventLine(const EngineEvent& e, const std::string& who) {
  switch (e.kind) {
    case EngineEvent::Kind::BeforeNavigate2:
      return "BN2 " + who + " " + e.url + (e.hasPostData ? " post=" + e.postData : "") +
             (e.headers.empty() ? "" : " hdr=" + e.headers) +
             (e.targetFrameName.empty() ? "" : " target=" + e.targetFrameName);
    case EngineEvent::Kind::DocumentComplete: return "DC " + who + " " + e.url;
    case EngineEvent::Kind::DownloadBegin: return "DB";
    case EngineEvent::Kind::DownloadEnd: return "DE";
    case EngineEvent::Kind::Quit: return "Quit";
    case EngineEvent::Kind::FrameGone: return "Gone " + who;
  }
  return "?";
}

}  // namespace vl::test
