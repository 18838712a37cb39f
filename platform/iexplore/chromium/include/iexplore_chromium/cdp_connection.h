// The DevTools protocol over the browser's debugging pipe: the pipe's framing (pipe_framing.h)
// carrying the protocol's messages (cdp_dispatch.h). Commands are matched to their replies by
// id, events handed to one handler; whatever arrives that is not a well-formed message (bad
// JSON, a message that is not an object, an oversized frame) is dropped and counted, and the
// connection goes on with the next frame.
//
// The connection never runs a loop of its own. Its owner watches readFd() and calls
// onReadable() when it is readable; waitFor() runs the connection on the spot, for start-up
// and for calls that must be synchronous.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "iexplore_chromium/cdp_dispatch.h"
#include "iexplore_chromium/pipe_framing.h"

namespace vl::iexplore {

class CdpConnection {
 public:
  using ReplyHandler = CdpDispatch::ReplyHandler;
  using EventHandler = CdpDispatch::EventHandler;
  using MethodFilter = CdpDispatch::MethodFilter;
  using CloseHandler = std::function<void()>;
  using Writer = PipeFraming::Writer;

  static constexpr std::size_t kMaxFrameBytes = PipeFraming::kMaxFrameBytes;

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
  CdpConnection(const CdpConnection&) = delete;
  CdpConnection& operator=(const CdpConnection&) = delete;

  void setEventHandler(EventHandler handler) { dispatch_.setEventHandler(std::move(handler)); }
  void setCloseHandler(CloseHandler handler) { onClose_ = std::move(handler); }
  void setMethodFilter(MethodFilter filter) { dispatch_.setMethodFilter(std::move(filter)); }
  void setMaxFrameBytes(std::size_t bytes) { framing_.setMaxFrameBytes(bytes); }

  // The same descriptor for the connection's whole life (-1 without a pipe); once the
  // connection has ended it only reads end-of-file: stop watching it then.
  int readFd() const { return framing_.readFd(); }
  // End-of-file was read (or close() called): no reply or event will come any more.
  bool closed() const { return framing_.closed(); }

  // Sends a command; returns its id. The handler, when given, runs exactly once: with the reply,
  // or with ok=false when the connection ends first (at once when it has already ended).
  std::uint64_t send(std::string_view method, Json params = Json::object(),
                     std::string_view sessionId = {}, ReplyHandler onReply = {}) {
    return dispatch_.send(method, std::move(params), sessionId, std::move(onReply));
  }

  // Reads what the pipe holds now and dispatches every complete message. False once the
  // connection has ended.
  bool onReadable() { return framing_.onReadable(); }
  // Incoming bytes and end-of-file, as the pipe would give them.
  void feed(std::string_view bytes) { framing_.feed(bytes); }
  void feedEof() { framing_.feedEof(); }

  // Runs the connection until pred() holds. False on timeout or when the connection ends first.
  bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    return framing_.waitFor(pred, timeout);
  }
  // send() and wait for the reply; a timeout gives ok=false with the error "timeout".
  CdpReply call(std::string_view method, Json params, std::string_view sessionId,
                std::chrono::milliseconds timeout);

  // Ends the connection from this side: nothing more is sent, pending replies fail, the close
  // handler runs.
  void close() { framing_.close(); }

  Stats stats() const;
  std::size_t pendingReplies() const { return dispatch_.pendingReplies(); }

 private:
  void wire();

  PipeFraming framing_;
  CdpDispatch dispatch_;
  CloseHandler onClose_;
};

}  // namespace vl::iexplore
