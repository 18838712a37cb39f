#include "iexplore_chromium/pipe_framing.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "base/sigpipe.h"

namespace vl::iexplore {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// Reads per onReadable(): bounded so that a chatty browser cannot starve the owner's loop
// (the fd stays readable and the loop comes back).
constexpr int kReadsPerWakeup = 64;

void setNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// write() on a pipe whose reader is gone raises SIGPIPE, which would end the whole tool.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t size) {
  vl::base::SigpipeHold hold;
  return ::write(fd, data, size);
}

int millisUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  if (left.count() > 60'000) return 60'000;
  return static_cast<int>(left.count());
}

}  // namespace

PipeFraming::PipeFraming(int readFd, int writeFd) : readFd_(readFd), writeFd_(writeFd) {
  setNonBlocking(readFd_);
  setNonBlocking(writeFd_);
}

PipeFraming::PipeFraming(Writer writer) : writer_(std::move(writer)) {}

PipeFraming::~PipeFraming() {
  if (readFd_ >= 0) ::close(readFd_);
  if (writeFd_ >= 0) ::close(writeFd_);
}

bool PipeFraming::write(std::string_view message) {
  if (closed_ || writeBroken_) return false;
  if (writer_) {
    std::string frame(message);
    frame.push_back('\0');
    if (!writer_(frame)) writeBroken_ = true;
  } else {
    out_ += message;
    out_.push_back('\0');
    flushOut(std::chrono::seconds(5));
  }
  return true;
}

bool PipeFraming::writeSome() {
  while (!out_.empty() && !writeBroken_) {
    ssize_t n = writeWithoutSigpipe(writeFd_, out_.data(), out_.size());
    if (n > 0) {
      out_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    // The browser's end of the command pipe is gone: its end-of-file on the other pipe follows.
    writeBroken_ = true;
    out_.clear();
  }
  return true;
}

// Commands are small and the browser reads its pipe on a thread of its own, so a full pipe is
// rare and short. While waiting, incoming bytes are buffered (not handed on: write() may be
// running inside a message's handler) so that a browser blocked on its own full pipe cannot deadlock us.
void PipeFraming::flushOut(std::chrono::milliseconds patience) {
  if (writeSome()) return;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!out_.empty() && !writeBroken_ && !closed_) {
    int ms = millisUntil(deadline);
    if (ms == 0) return;  // left in out_; waitFor() goes on writing it
    pollfd fds[2] = {{writeFd_, POLLOUT, 0}, {readFd_, POLLIN, 0}};
    int r = ::poll(fds, 2, ms);
    if (r < 0 && errno != EINTR) return;
    if (r <= 0) continue;
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) readIntoBuffer();
    if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) writeSome();
  }
}

void PipeFraming::readIntoBuffer() {
  if (readFd_ < 0 || closed_) return;
  char buf[kReadChunk];
  for (int i = 0; i < kReadsPerWakeup; ++i) {
    ssize_t n = ::read(readFd_, buf, sizeof buf);
    if (n > 0) {
      append(std::string_view(buf, static_cast<std::size_t>(n)));
      if (static_cast<std::size_t>(n) < sizeof buf) return;
      continue;
    }
    if (n < 0 && errno == EINTR) {
      --i;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    closed_ = true;  // end-of-file, or an error that ends the pipe the same way
    return;
  }
}

bool PipeFraming::onReadable() {
  readIntoBuffer();
  processInput();
  if (closed_) finish();
  return !closed_;
}

void PipeFraming::feed(std::string_view bytes) {
  if (closed_) return;
  append(bytes);
  processInput();
}

void PipeFraming::feedEof() {
  closed_ = true;
  processInput();
  finish();
}

void PipeFraming::close() {
  closed_ = true;
  finish();
}

void PipeFraming::append(std::string_view bytes) {
  if (head_ == in_.size()) {
    in_.clear();
    head_ = scan_ = 0;
  } else if (head_ > (std::size_t{1} << 20) && head_ > in_.size() / 2) {
    in_.erase(0, head_);
    scan_ -= head_;
    head_ = 0;
  }
  in_.append(bytes.data(), bytes.size());
}

void PipeFraming::processInput() {
  for (;;) {
    const std::size_t size = in_.size();
    if (scan_ < head_) scan_ = head_;
    const void* nul = scan_ < size ? std::memchr(in_.data() + scan_, 0, size - scan_) : nullptr;
    if (!nul) {
      scan_ = size;
      if (!discarding_ && size - head_ > maxFrameBytes_) {
        ++oversized_;
        discarding_ = true;
      }
      if (discarding_) {
        in_.clear();
        head_ = scan_ = 0;
      }
      break;
    }
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nul) - in_.data());
    const std::string_view frame(in_.data() + head_, end - head_);
    head_ = scan_ = end + 1;
    if (discarding_) {
      discarding_ = false;  // the NUL that ends the oversized frame
      continue;
    }
    // A frame over the limit that arrived whole in one read is refused like one that did not.
    if (frame.size() > maxFrameBytes_) {
      ++oversized_;
      continue;
    }
    // The frame's bytes stay put until the handler has parsed them: the buffer only moves
    // when bytes are appended, which only what the message leads to can cause.
    if (!frame.empty() && onMessage_) onMessage_(frame);
  }
}

void PipeFraming::finish() {
  if (finished_) return;
  finished_ = true;
  closed_ = true;
  // Nothing more can be sent. The read end stays open (at end-of-file) until the framing is
  // destroyed, so that its number still names it for whoever watches it and must stop now.
  if (writeFd_ >= 0) ::close(writeFd_);
  writeFd_ = -1;
  out_.clear();
  if (onEnd_) onEnd_();
}

bool PipeFraming::waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    processInput();  // frames buffered while a write() waited for the pipe
    if (pred()) return true;
    if (closed_) {
      finish();
      return pred();
    }
    if (readFd_ < 0) return false;
    int ms = millisUntil(deadline);
    if (ms == 0) return false;
    pollfd fds[2] = {{readFd_, POLLIN, 0}, {writeFd_, POLLOUT, 0}};
    const nfds_t n = (!out_.empty() && !writeBroken_) ? 2 : 1;
    int r = ::poll(fds, n, ms);
    if (r < 0 && errno != EINTR) return false;
    if (r <= 0) continue;
    if (n == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) writeSome();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) onReadable();
  }
}

}  // namespace vl::iexplore
