// The DevTools protocol's messages, whatever carries them: a command goes out as {"id",
// "method", "params", "sessionId"}, its reply comes back with the same id (a result or an
// error), and an event is a message with a method and no id. Sessions are flattened: a message
// addressed to an attached target carries its sessionId. Whatever is not a well-formed message
// (bad JSON, a message that is not an object, an id that is not a number) is dropped and
// counted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace vl::iexplore {

using Json = nlohmann::json;

struct CdpEvent {
  std::string method;
  std::string sessionId;  // empty: the browser's own session
  Json params;            // always an object
};

struct CdpReply {
  bool ok = false;    // false: an error reply, or the connection ended before the reply came
  Json result;        // the result object when ok
  std::string error;  // the error's message otherwise
};

class CdpDispatch {
 public:
  using ReplyHandler = std::function<void(const CdpReply&)>;
  using EventHandler = std::function<void(const CdpEvent&)>;
  // Decides from an event's method alone whether the event is worth parsing.
  using MethodFilter = std::function<bool(std::string_view method)>;
  // Hands one message to what carries it; false when that can take none any more (nothing was
  // sent).
  using Post = std::function<bool(std::string_view message)>;

  struct Stats {
    std::uint64_t messages = 0;   // messages dispatched as a reply or an event
    std::uint64_t malformed = 0;  // messages that were not a JSON object of either kind
    std::uint64_t filtered = 0;   // events skipped by the method filter
  };

  explicit CdpDispatch(Post post) : post_(std::move(post)) {}

  void setEventHandler(EventHandler handler) { onEvent_ = std::move(handler); }
  void setMethodFilter(MethodFilter filter) { filter_ = std::move(filter); }

  // Sends a command; returns its id. The handler, when given, runs exactly once: with the
  // reply, or with ok=false when the command could not be posted (at once) or failPending()
  // comes first. Text that is not UTF-8 is sent with U+FFFD in its place.
  std::uint64_t send(std::string_view method, Json params, std::string_view sessionId, ReplyHandler onReply);
  // One message that came in: a reply goes to its command's handler, an event to the event
  // handler. The message's bytes are parsed before any handler runs.
  void dispatch(std::string_view message);
  // Every reply still awaited fails: nothing more will come.
  void failPending();

  const Stats& stats() const { return stats_; }
  std::size_t pendingReplies() const { return pending_.size(); }

 private:
  Post post_;
  EventHandler onEvent_;
  MethodFilter filter_;
  std::uint64_t nextId_ = 1;
  std::unordered_map<std::uint64_t, ReplyHandler> pending_;
  Stats stats_;
};

}  // namespace vl::iexplore
