#include "recording_proxy.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vl::test {
namespace {

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

const char kRefused[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace

RecordingProxy::RecordingProxy(int serverPort)
    : serverPort_(serverPort), listener_([this](int fd) { accepted(fd); }), port_(listener_.port()) {}

RecordingProxy::~RecordingProxy() {
  stopping_ = true;
  listener_.stop();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

std::vector<RecordingProxy::Request> RecordingProxy::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<std::string> RecordingProxy::strays() const {
  std::vector<std::string> out;
  for (const auto& r : requests())
    if (!r.passedOn) out.push_back(r.method + " " + r.target);
  return out;
}

void RecordingProxy::accepted(int fd) {
  std::lock_guard lock(mutex_);
  openFds_.push_back(fd);
  workers_.emplace_back([this, fd] { serve(fd); });
}

void RecordingProxy::serve(int fd) {
  timeval tv{10, 0};  // a spare connection the browser never uses just ends
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  auto forget = [&](int which) {
    std::lock_guard lock(mutex_);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), which), openFds_.end());
    ::close(which);
  };
  std::string data;
  char buf[16384];
  std::size_t headEnd = std::string::npos;
  while (headEnd == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    headEnd = data.find("\r\n\r\n");
  }
  const std::size_t lineEnd = data.find("\r\n");
  const std::size_t sp1 = data.find(' ');
  const std::size_t sp2 = sp1 == std::string::npos ? sp1 : data.find(' ', sp1 + 1);
  if (headEnd == std::string::npos || sp2 == std::string::npos || sp2 > lineEnd) {
    forget(fd);
    return;
  }
  Request req{data.substr(0, sp1), data.substr(sp1 + 1, sp2 - sp1 - 1), false};
  const std::string port = ":" + std::to_string(serverPort_);
  std::string path;
  for (const std::string& host : {"http://127.0.0.1" + port, "http://localhost" + port}) {
    if (req.target.compare(0, host.size(), host) == 0 &&
        (req.target.size() == host.size() || req.target[host.size()] == '/')) {
      path = req.target.size() == host.size() ? "/" : req.target.substr(host.size());
      req.passedOn = req.method != "CONNECT";
    }
  }
  {
    std::lock_guard lock(mutex_);
    log_.push_back(req);
  }
  const int upstream = req.passedOn ? connectTo(serverPort_) : -1;
  if (upstream < 0) {
    sendAll(fd, kRefused);
    forget(fd);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    openFds_.push_back(upstream);
  }
  // The request as the server takes it, then both ways until either side is done; the server
  // answers one request per connection.
  sendAll(upstream, req.method + " " + path + data.substr(sp2, std::string::npos));
  pollfd fds[2] = {{fd, POLLIN, 0}, {upstream, POLLIN, 0}};
  for (bool open = true; open && !stopping_;) {
    if (::poll(fds, 2, 10000) <= 0) break;
    for (int i = 0; i < 2 && open; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      open = n > 0 && sendAll(fds[1 - i].fd, std::string(buf, static_cast<std::size_t>(n)));
    }
  }
  forget(upstream);
  forget(fd);
}

}  // namespace vl::test
