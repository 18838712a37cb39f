// An HTTP server on 127.0.0.1 that answers one path slowly: the status line and headers at
// once (with a Content-Length far beyond what it will send), then the body a few bytes at a
// time until the client goes or the server stops. Every other path gets a small page.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vl::test {

class TrickleServer {
 public:
  explicit TrickleServer(std::string slowPath = "/slow");
  ~TrickleServer();
  TrickleServer(const TrickleServer&) = delete;
  TrickleServer& operator=(const TrickleServer&) = delete;

  std::string url(const std::string& path) const;

  // Body pieces written to clients of the slow path so far, over all connections.
  int piecesSent() const { return pieces_; }
  // Requests received (method and path), in order.
  std::vector<std::string> requests() const;

 private:
  void acceptLoop();
  void serve(int fd);

  std::string slowPath_;
  int listenFd_ = -1;
  int port_ = 0;
  int wakeFds_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::atomic<int> pieces_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace vl::test
