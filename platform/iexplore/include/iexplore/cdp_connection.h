// The DevTools protocol over the browser's debugging pipe: JSON messages, each ended by a NUL
// byte, commands matched to their replies by id, events handed to one handler. Sessions are
// flattened: a message addressed to an attached target carries its sessionId.
//
// The connection never runs a loop of its own. Its owner watches readFd() and calls
// onReadable() when it is readable; waitFor() runs the connection on the spot, for start-up
// and for calls that must be synchronous. Whatever arrives that is not a well-formed message
// (bad JSON, a message that is not an object, an oversized frame) is dropped and counted; the
// connection goes on with the next frame.
#pragma once

#include <chrono>
#include <cstddef>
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

class CdpConnection {
 public:
  using ReplyHandler = std::function<void(const CdpReply&)>;
  using EventHandler = std::function<void(const CdpEvent&)>;
  using CloseHandler = std::function<void()>;
  // Takes one outgoing frame (the message and its NUL); false when the peer is gone.
  using Writer = std::function<bool(std::string_view frame)>;
  // Decides from an event's method alone whether the event is worth parsing.
  using MethodFilter = std::function<bool(std::string_view method)>;

  // A frame longer than this is dropped unread (the browser's largest replies, screenshots
  // and post bodies, stay far below it).
  static constexpr std::size_t kMaxFrameBytes = std::size_t{256} << 20;

  struct Stats {
    std::uint64_t messages = 0;   // frames dispatched as a reply or an event
    std::uint64_t malformed = 0;  // frames that were not a JSON object of either kind
    std::uint64_t oversized = 0;  // frames dropped for their size
    std::uint64_t filtered = 0;   // events skipped by the method filter
  };

  // Over the two pipe ends, which the connection owns from now on and makes non-blocking.
  CdpConnection(int readFd, int writeFd);
  // Without a pipe: frames go to the writer, incoming bytes come through feed().
  explicit CdpConnection(Writer writer);
  ~CdpConnection();
  CdpConnection(const CdpConnection&) = delete;
  CdpConnection& operator=(const CdpConnection&) = delete;

  void setEventHandler(EventHandler handler) { onEvent_ = std::move(handler); }
  void setCloseHandler(CloseHandler handler) { onClose_ = std::move(handler); }
  void setMethodFilter(MethodFilter filter) { filter_ = std::move(filter); }
  void setMaxFrameBytes(std::size_t bytes) { maxFrameBytes_ = bytes; }

  // The same descriptor for the connection's whole life (-1 without a pipe); once the
  // connection has ended it only reads end-of-file: stop watching it then.
  int readFd() const { return readFd_; }
  // End-of-file was read (or close() called): no reply or event will come any more.
  bool closed() const { return closed_; }

  // Sends a command; returns its id. The handler, when given, runs exactly once: with the reply,
  // or with ok=false when the connection ends first (at once when it has already ended).
  std::uint64_t send(std::string_view method, Json params = Json::object(),
                     std::string_view sessionId = {}, ReplyHandler onReply = {});

  // Reads what the pipe holds now and dispatches every complete message. False once the
  // connection has ended.
  bool onReadable();
  // Incoming bytes and end-of-file, as the pipe would give them.
  void feed(std::string_view bytes);
  void feedEof();

  // Runs the connection until pred() holds. False on timeout or when the connection ends first.
  bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
  // send() and wait for the reply; a timeout gives ok=false with the error "timeout".
  CdpReply call(std::string_view method, Json params, std::string_view sessionId,
                std::chrono::milliseconds timeout);

  // Ends the connection from this side: nothing more is sent, pending replies fail, the close
  // handler runs.
  void close();

  const Stats& stats() const { return stats_; }
  std::size_t pendingReplies() const { return pending_.size(); }

 private:
  void append(std::string_view bytes);
  void processInput();
  void dispatch(std::string_view frame);
  void flushOut(std::chrono::milliseconds patience);
  bool writeSome();
  void readIntoBuffer();
  void finish();

  int readFd_ = -1;
  int writeFd_ = -1;
  Writer writer_;
  EventHandler onEvent_;
  CloseHandler onClose_;
  MethodFilter filter_;

  std::string in_;         // received bytes; [head_, size) not yet dispatched
  std::size_t head_ = 0;
  std::size_t scan_ = 0;   // no NUL in [head_, scan_)
  bool discarding_ = false;  // inside an oversized frame: drop bytes up to its NUL
  std::size_t maxFrameBytes_ = kMaxFrameBytes;
  std::string out_;        // frames not yet written
  bool writeBroken_ = false;
  bool closed_ = false;
  bool finished_ = false;
  int dispatchDepth_ = 0;

  std::uint64_t nextId_ = 1;
  std::unordered_map<std::uint64_t, ReplyHandler> pending_;
  Stats stats_;
};

}  // namespace vl::iexplore
