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

#include "loopback_listener.h"

namespace vl::test {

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
  void accepted(int fd);
  void serve(int fd);

  int serverPort_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<Request> log_;
  std::vector<std::thread> workers_;
  std::vector<int> openFds_;
  LoopbackListener listener_;  // last: it hands connections over to what is above
  int port_ = 0;
};

}  // namespace vl::test
