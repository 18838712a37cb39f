#include "iexplore_chromium/cdp_connection.h"

#include <memory>
#include <utility>

namespace vl::iexplore {

CdpConnection::CdpConnection(int readFd, int writeFd)
    : framing_(readFd, writeFd), dispatch_([this](std::string_view m) { return framing_.write(m); }) {
  wire();
}

CdpConnection::CdpConnection(Writer writer)
    : framing_(std::move(writer)), dispatch_([this](std::string_view m) { return framing_.write(m); }) {
  wire();
}

void CdpConnection::wire() {
  framing_.setMessageHandler([this](std::string_view message) { dispatch_.dispatch(message); });
  framing_.setEndHandler([this] {
    dispatch_.failPending();
    if (onClose_) onClose_();
  });
}

CdpConnection::Stats CdpConnection::stats() const {
  const CdpDispatch::Stats& d = dispatch_.stats();
  return Stats{d.messages, d.malformed, framing_.oversized(), d.filtered};
}

CdpReply CdpConnection::call(std::string_view method, Json params, std::string_view sessionId,
                             std::chrono::milliseconds timeout) {
  // The handler may outlive this frame (a reply after the timeout), so it owns its slot.
  auto slot = std::make_shared<std::pair<bool, CdpReply>>();
  send(method, std::move(params), sessionId, [slot](const CdpReply& r) {
    slot->first = true;
    slot->second = r;
  });
  if (!waitFor([&] { return slot->first; }, timeout) && !slot->first) {
    return CdpReply{false, Json(), closed() ? "connection closed" : "timeout"};
  }
  return slot->second;
}

}  // namespace vl::iexplore
