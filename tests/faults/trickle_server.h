// An HTTP server on 127.0.0.1 that answers one path slowly: the status line and headers at
// once (with a Content-Length far beyond what it will send), then the body a few bytes at a
// time until the client goes or the server stops. Every other path gets a small page.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listener.h"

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
  // Readable once the server stops: it ends every connection's wait.
  struct WakePipe {
    WakePipe();
    ~WakePipe();
    int fds[2] = {-1, -1};
  };

  void accepted(int fd);
  void serve(int fd);

  std::string slowPath_;
  WakePipe wake_;
  std::atomic<int> pieces_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::thread> workers_;
  LoopbackListener listener_;  // last: it hands connections over to what is above
};

}  // namespace vl::test
