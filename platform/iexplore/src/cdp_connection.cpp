#include "iexplore/cdp_connection.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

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
constexpr std::string_view kEventPrefix = R"({"method":")";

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

CdpConnection::CdpConnection(int readFd, int writeFd) : readFd_(readFd), writeFd_(writeFd) {
  setNonBlocking(readFd_);
  setNonBlocking(writeFd_);
}

CdpConnection::CdpConnection(Writer writer) : writer_(std::move(writer)) {}

CdpConnection::~CdpConnection() {
  if (readFd_ >= 0) ::close(readFd_);
  if (writeFd_ >= 0) ::close(writeFd_);
}

std::uint64_t CdpConnection::send(std::string_view method, Json params, std::string_view sessionId,
                                  ReplyHandler onReply) {
  const std::uint64_t id = nextId_++;
  if (closed_ || writeBroken_) {
    if (onReply) onReply(CdpReply{false, Json(), "connection closed"});
    return id;
  }
  Json msg = Json::object();
  msg["id"] = id;
  msg["method"] = std::string(method);
  msg["params"] = params.is_object() ? std::move(params) : Json::object();
  if (!sessionId.empty()) msg["sessionId"] = std::string(sessionId);
  // Text that is not UTF-8 must not make the whole command fail; it is sent with U+FFFD.
  std::string frame = msg.dump(-1, ' ', false, Json::error_handler_t::replace);
  frame.push_back('\0');
  if (onReply) pending_.emplace(id, std::move(onReply));

  if (writer_) {
    if (!writer_(frame)) writeBroken_ = true;
  } else {
    out_ += frame;
    flushOut(std::chrono::seconds(5));
  }
  return id;
}

bool CdpConnection::writeSome() {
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
// rare and short. While waiting, incoming bytes are buffered (not dispatched: send() may be
// running inside a handler) so that a browser blocked on its own full pipe cannot deadlock us.
void CdpConnection::flushOut(std::chrono::milliseconds patience) {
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

void CdpConnection::readIntoBuffer() {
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

bool CdpConnection::onReadable() {
  readIntoBuffer();
  processInput();
  if (closed_) finish();
  return !closed_;
}

void CdpConnection::feed(std::string_view bytes) {
  if (closed_) return;
  append(bytes);
  processInput();
}

void CdpConnection::feedEof() {
  closed_ = true;
  processInput();
  finish();
}

void CdpConnection::close() {
  closed_ = true;
  finish();
}

void CdpConnection::append(std::string_view bytes) {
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

void CdpConnection::processInput() {
  ++dispatchDepth_;
  for (;;) {
    const std::size_t size = in_.size();
    if (scan_ < head_) scan_ = head_;
    const void* nul = scan_ < size ? std::memchr(in_.data() + scan_, 0, size - scan_) : nullptr;
    if (!nul) {
      scan_ = size;
      if (!discarding_ && size - head_ > maxFrameBytes_) {
        ++stats_.oversized;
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
      ++stats_.oversized;
      continue;
    }
    // The frame's bytes stay put until dispatch() has parsed them: the buffer only moves when
    // bytes are appended, which only a handler can cause, and handlers run after parsing.
    if (!frame.empty()) dispatch(frame);
  }
  --dispatchDepth_;
}

void CdpConnection::dispatch(std::string_view frame) {
  if (filter_ && frame.substr(0, kEventPrefix.size()) == kEventPrefix) {
    const std::size_t end = frame.find('"', kEventPrefix.size());
    if (end != std::string_view::npos &&
        frame.substr(kEventPrefix.size(), end - kEventPrefix.size()).find('\\') == std::string_view::npos &&
        !filter_(frame.substr(kEventPrefix.size(), end - kEventPrefix.size()))) {
      ++stats_.filtered;
      return;
    }
  }
  Json msg = Json::parse(frame.begin(), frame.end(), nullptr, false);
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

void CdpConnection::finish() {
  if (finished_) return;
  finished_ = true;
  closed_ = true;
  // Nothing more can be sent. The read end stays open (at end-of-file) until the connection is
  // destroyed, so that its number still names it for whoever watches it and must stop now.
  if (writeFd_ >= 0) ::close(writeFd_);
  writeFd_ = -1;
  out_.clear();
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, handler] : pending) {
    if (handler) handler(CdpReply{false, Json(), "connection closed"});
  }
  if (onClose_) onClose_();
}

bool CdpConnection::waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    processInput();  // frames buffered while a send() waited for the pipe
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

CdpReply CdpConnection::call(std::string_view method, Json params, std::string_view sessionId,
                             std::chrono::milliseconds timeout) {
  // The handler may outlive this frame (a reply after the timeout), so it owns its slot.
  auto slot = std::make_shared<std::pair<bool, CdpReply>>();
  send(method, std::move(params), sessionId, [slot](const CdpReply& r) {
    slot->first = true;
    slot->second = r;
  });
  if (!waitFor([&] { return slot->first; }, timeout) && !slot->first) {
    return CdpReply{false, Json(), closed_ ? "connection closed" : "timeout"};
  }
  return slot->second;
}

}  // namespace vl::iexplore
