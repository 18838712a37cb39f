#include "iexplore_chromium/cdp_dispatch.h"

#include <utility>

namespace vl::iexplore {
namespace {

constexpr std::string_view kEventPrefix = R"({"method":")";

CdpReply closedReply() { return CdpReply{false, Json(), "connection closed"}; }

}  // namespace

std::uint64_t CdpDispatch::send(std::string_view method, Json params, std::string_view sessionId,
                                ReplyHandler onReply) {
  const std::uint64_t id = nextId_++;
  Json msg = Json::object();
  msg["id"] = id;
  msg["method"] = std::string(method);
  msg["params"] = params.is_object() ? std::move(params) : Json::object();
  if (!sessionId.empty()) msg["sessionId"] = std::string(sessionId);
  // Text that is not UTF-8 must not make the whole command fail; it is sent with U+FFFD.
  const std::string text = msg.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Waiting before it is posted: what carries it may bring the reply back at once.
  if (onReply) pending_.emplace(id, std::move(onReply));
  if (!post_(text)) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return id;
    ReplyHandler handler = std::move(it->second);
    pending_.erase(it);
    handler(closedReply());
  }
  return id;
}

void CdpDispatch::dispatch(std::string_view message) {
  if (filter_ && message.substr(0, kEventPrefix.size()) == kEventPrefix) {
    const std::size_t end = message.find('"', kEventPrefix.size());
    if (end != std::string_view::npos &&
        message.substr(kEventPrefix.size(), end - kEventPrefix.size()).find('\\') == std::string_view::npos &&
        !filter_(message.substr(kEventPrefix.size(), end - kEventPrefix.size()))) {
      ++stats_.filtered;
      return;
    }
  }
  Json msg = Json::parse(message.begin(), message.end(), nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) {
    ++stats_.malformed;
    return;
  }
  try {
    if (auto idIt = msg.find("id"); idIt != msg.end()) {
      if (!idIt->is_number_unsigned()) {
        ++stats_.malformed;
        return;
      }
      ++stats_.messages;
      auto it = pending_.find(idIt->get<std::uint64_t>());
      if (it == pending_.end()) return;
      ReplyHandler handler = std::move(it->second);
      pending_.erase(it);
      CdpReply reply;
      if (auto err = msg.find("error"); err != msg.end()) {
        reply.error = "error";
        if (err->is_object()) {
          if (auto m = err->find("message"); m != err->end() && m->is_string()) reply.error = m->get<std::string>();
        }
      } else {
        reply.ok = true;
        auto res = msg.find("result");
        reply.result = (res != msg.end() && res->is_object()) ? std::move(*res) : Json::object();
      }
      if (handler) handler(reply);
      return;
    }
    auto methodIt = msg.find("method");
    if (methodIt == msg.end() || !methodIt->is_string()) {
      ++stats_.malformed;
      return;
    }
    CdpEvent event;
    event.method = methodIt->get<std::string>();
    if (auto s = msg.find("sessionId"); s != msg.end() && s->is_string()) event.sessionId = s->get<std::string>();
    if (auto p = msg.find("params"); p != msg.end() && p->is_object()) {
      event.params = std::move(*p);
    } else {
      event.params = Json::object();
    }
    ++stats_.messages;
    if (onEvent_) onEvent_(event);
  } catch (const Json::exception&) {
    // A field of an unexpected type deep inside a handler: the message is dropped, nothing else.
    ++stats_.malformed;
  }
}

void CdpDispatch::failPending() {
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, handler] : pending) {
    if (handler) handler(closedReply());
  }
}

}  // namespace vl::iexplore
