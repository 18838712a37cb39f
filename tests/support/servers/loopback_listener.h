// The listening half of the tests' servers on 127.0.0.1: a port of the system's choosing, and an
// accept loop on a thread of its own that hands each connection to its owner until stopped.
#pragma once

#include <atomic>
#include <functional>
#include <string_view>
#include <thread>

namespace vl::test {

class LoopbackListener {
 public:
  // onConnection runs on the listener's thread and owns the descriptor it is given.
  explicit LoopbackListener(std::function<void(int fd)> onConnection, int backlog = 64);
  ~LoopbackListener();  // stops
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  // No connection is handed over once this returns.
  void stop();

 private:
  void acceptLoop();

  std::function<void(int)> onConnection_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
};

// Sends all of data (no SIGPIPE); false when the peer has gone.
bool sendAll(int fd, std::string_view data);

}  // namespace vl::test
