// The browser's debugging pipe as a stream of messages: each message ended by a NUL byte,
// commands written to one end, replies and events read from the other.
//
// It never runs a loop of its own. Its owner watches readFd() and calls onReadable() when it is
// readable; waitFor() runs the pipe on the spot. A frame longer than the limit is dropped unread
// and counted; the stream goes on with the next frame.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vl::iexplore {

class PipeFraming {
 public:
  // Takes one outgoing frame (the message and its NUL); false when the peer is gone.
  using Writer = std::function<bool(std::string_view frame)>;
  // One incoming message, without its NUL; its bytes stay put until the handler returns.
  using MessageHandler = std::function<void(std::string_view message)>;
  using EndHandler = std::function<void()>;

  // A frame longer than this is dropped unread (the browser's largest replies, screenshots
  // and post bodies, stay far below it).
  static constexpr std::size_t kMaxFrameBytes = std::size_t{256} << 20;

  // Over the two pipe ends, which it owns from now on and makes non-blocking.
  PipeFraming(int readFd, int writeFd);
  // Without a pipe: frames go to the writer, incoming bytes come through feed().
  explicit PipeFraming(Writer writer);
  ~PipeFraming();
  PipeFraming(const PipeFraming&) = delete;
  PipeFraming& operator=(const PipeFraming&) = delete;

  void setMessageHandler(MessageHandler handler) { onMessage_ = std::move(handler); }
  // Runs once, when the stream ends (end-of-file, or close()), after the write end is closed.
  void setEndHandler(EndHandler handler) { onEnd_ = std::move(handler); }
  void setMaxFrameBytes(std::size_t bytes) { maxFrameBytes_ = bytes; }

  // The same descriptor for the whole life (-1 without a pipe); once the stream has ended it
  // only reads end-of-file: stop watching it then.
  int readFd() const { return readFd_; }
  // End-of-file was read (or close() called): no message will come any more.
  bool closed() const { return closed_; }

  // Sends one message. A full pipe is waited for a moment (what comes in meanwhile is kept, not
  // handed on); what is left goes on being written in waitFor(). False, with nothing sent, once
  // the stream has ended or its writing has broken.
  bool write(std::string_view message);

  // Reads what the pipe holds now and hands on every complete message. False once ended.
  bool onReadable();
  // Incoming bytes and end-of-file, as the pipe would give them.
  void feed(std::string_view bytes);
  void feedEof();
  // Runs the stream until pred() holds. False on timeout or when it ends first.
  bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
  // Ends the stream from this side: nothing more is written, the end handler runs.
  void close();

  std::uint64_t oversized() const { return oversized_; }

 private:
  void append(std::string_view bytes);
  void processInput();
  void flushOut(std::chrono::milliseconds patience);
  bool writeSome();
  void readIntoBuffer();
  void finish();

  int readFd_ = -1;
  int writeFd_ = -1;
  Writer writer_;
  MessageHandler onMessage_;
  EndHandler onEnd_;

  std::string in_;         // received bytes; [head_, size) not yet handed on
  std::size_t head_ = 0;
  std::size_t scan_ = 0;   // no NUL in [head_, scan_)
  bool discarding_ = false;  // inside an oversized frame: drop bytes up to its NUL
  std::size_t maxFrameBytes_ = kMaxFrameBytes;
  std::uint64_t oversized_ = 0;
  std::string out_;        // frames not yet written
  bool writeBroken_ = false;
  bool closed_ = false;
  bool finished_ = false;
};

}  // namespace vl::iexplore
