#include "http_server.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vl::test {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  std::size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 303: return "See Other";
    case 404: return "Not Found";
    default: return "Status";
  }
}

}  // namespace

HttpServer::HttpServer() : listener_([this](int fd) { accepted(fd); }), port_(listener_.port()) {}

HttpServer::~HttpServer() {
  stopping_ = true;
  listener_.stop();
  {
    std::lock_guard lock(mutex_);
    for (int fd : clientFds_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

std::string HttpServer::url(const std::string& path, const std::string& host) const {
  return "http://" + host + ":" + std::to_string(port_) + path;
}

void HttpServer::page(const std::string& path, std::string html, std::string contentType) {
  Response r;
  r.body = std::move(html);
  r.contentType = std::move(contentType);
  route(path, [r](const Request&) { return r; });
}

void HttpServer::route(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

std::vector<HttpServer::Request> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<HttpServer::Request> HttpServer::requestsFor(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<Request> out;
  for (const auto& r : log_)
    if (r.path == path) out.push_back(r);
  return out;
}

void HttpServer::accepted(int fd) {
  std::lock_guard lock(mutex_);
  // A finished worker has let go of the lock for good: it can be joined under it.
  for (std::thread::id id : finished_) {
    auto it = std::find_if(workers_.begin(), workers_.end(), [id](const std::thread& t) { return t.get_id() == id; });
    if (it == workers_.end()) continue;
    it->join();
    workers_.erase(it);
  }
  finished_.clear();
  clientFds_.push_back(fd);
  workers_.emplace_back([this, fd] { serve(fd); });
}

void HttpServer::serve(int fd) {
  // Browsers open spare connections they may never use: a read that waits too long just ends.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string data;
  char buf[16384];
  std::size_t headerEnd = std::string::npos;
  while (headerEnd == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    headerEnd = data.find("\r\n\r\n");
  }
  auto finish = [&] {
    std::lock_guard lock(mutex_);
    clientFds_.erase(std::remove(clientFds_.begin(), clientFds_.end(), fd), clientFds_.end());
    ::close(fd);
    finished_.push_back(std::this_thread::get_id());
  };
  if (headerEnd == std::string::npos) {
    finish();
    return;
  }
  Request req;
  std::size_t lineEnd = data.find("\r\n");
  std::string requestLine = data.substr(0, lineEnd);
  std::size_t sp1 = requestLine.find(' ');
  std::size_t sp2 = requestLine.find(' ', sp1 + 1);
  req.method = requestLine.substr(0, sp1);
  req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  req.path = req.target.substr(0, req.target.find('?'));
  std::size_t pos = lineEnd + 2;
  while (pos < headerEnd) {
    std::size_t e = data.find("\r\n", pos);
    std::string line = data.substr(pos, e - pos);
    pos = e + 2;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    req.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
  }
  req.host = req.headers.count("host") ? req.headers["host"] : std::string();
  std::size_t length = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
  req.body = data.substr(headerEnd + 4);
  while (req.body.size() < length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    req.body.append(buf, static_cast<std::size_t>(n));
  }

  Handler handler;
  {
    std::lock_guard lock(mutex_);
    log_.push_back(req);
    auto it = routes_.find(req.path);
    if (it != routes_.end()) handler = it->second;
  }
  Response resp;
  if (handler) {
    resp = handler(req);
  } else {
    resp.status = 404;
    resp.body = "<html><body>not found</body></html>";
  }
  if (resp.delay.count() > 0) {
    std::unique_lock lock(mutex_);
    stopped_.wait_for(lock, resp.delay, [this] { return stopping_.load(); });
  }
  std::string out = "HTTP/1.1 " + std::to_string(resp.status) + " " + reason(resp.status) + "\r\n";
  if (resp.status != 204 && resp.status != 304) {
    out += "Content-Type: " + resp.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(resp.body.size()) + "\r\n";
  }
  for (const auto& [k, v] : resp.headers) out += k + ": " + v + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (resp.status != 204 && resp.status != 304) out += resp.body;
  sendAll(fd, out);
  ::shutdown(fd, SHUT_WR);
  finish();
}

int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace vl::test
