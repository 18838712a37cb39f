// An HTTP proxy on 127.0.0.1 for the tests, which writes down every request the browser sends
// through it: those for the test's own server (http://127.0.0.1:<port> or localhost:<port>) it
// passes on, every other one it refuses (403), CONNECT included, so that nothing leaves the
// machine.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vl::iexplore::test {

class RecordingProxy {
 public:
  struct Request {
    std::string method;
    std::string target;  // an absolute URL, or host:port for CONNECT
    bool passedOn = false;
  };

  explicit RecordingProxy(int serverPort);
  ~RecordingProxy();
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  std::vector<Request> requests() const;
  // The requests for anything but the test's server, one line each ("CONNECT host:443").
  std::vector<std::string> strays() const;

 private:
  void acceptLoop();
  void serve(int fd);

  int serverPort_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<Request> log_;
  std::vector<std::thread> workers_;
  std::vector<int> openFds_;
};

}  // namespace vl::iexplore::test
