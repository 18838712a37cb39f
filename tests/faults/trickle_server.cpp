#include "trickle_server.h"

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vl::test {
namespace {

constexpr int kPieceMillis = 25;
const std::string kPiece = "<p>" + std::string(60, 'x') + "</p>\n";

}  // namespace

TrickleServer::WakePipe::WakePipe() {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make the trickle server's pipe");
}

TrickleServer::WakePipe::~WakePipe() {
  ::close(fds[0]);
  ::close(fds[1]);
}

TrickleServer::TrickleServer(std::string slowPath)
    : slowPath_(std::move(slowPath)), listener_([this](int fd) { accepted(fd); }, 16) {}

TrickleServer::~TrickleServer() {
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_.fds[1], &c, 1);
  listener_.stop();
  for (auto& w : workers_) w.join();
}

std::string TrickleServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(listener_.port()) + path;
}

std::vector<std::string> TrickleServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TrickleServer::accepted(int fd) {
  std::lock_guard lock(mutex_);
  workers_.emplace_back([this, fd] {
    serve(fd);
    ::close(fd);
  });
}

void TrickleServer::serve(int fd) {
  // Connections are kept alive: one request after another.
  std::string in;
  for (;;) {
    std::size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake_.fds[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      char buf[4096];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;  // a connection opened ahead of need, and closed unused
      in.append(buf, static_cast<std::size_t>(n));
    }
    const std::string head = in.substr(0, end);
    in.erase(0, end + 4);
    const std::size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    const std::string method = head.substr(0, sp1);
    const std::string path = sp1 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(method + " " + path);
    }
    if (path != slowPath_) {
      const std::string body = path == "/favicon.ico" ? "" : "<html><body>fast</body></html>";
      const std::string status = path == "/favicon.ico" ? "404 Not Found" : "200 OK";
      if (!sendAll(fd, "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body))
        return;
      continue;
    }
    if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 10000000\r\n"
                     "Cache-Control: no-store\r\n\r\n<html><body>\n"))
      return;
    // The body never completes: only the client going or the server stopping ends it.
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake_.fds[0], POLLIN, 0}};
      const int r = ::poll(fds, 2, kPieceMillis);
      if (r < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (fds[0].revents & (POLLHUP | POLLERR)) return;
      if (fds[0].revents & POLLIN) {
        char buf[4096];
        if (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) return;
      }
      if (!sendAll(fd, kPiece)) return;
      ++pieces_;
    }
  }
}

}  // namespace vl::test
