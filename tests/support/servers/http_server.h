// A small HTTP/1.1 server on 127.0.0.1 for the browser tests: fixed pages by path, and a log
// of every request it received (method, path, headers, exact body bytes).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loopback_listener.h"

namespace vl::test {

class HttpServer {
 public:
  struct Request {
    std::string method;
    std::string target;  // path and query, as sent
    std::string path;    // without the query
    std::string host;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };
  struct Response {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};  // before answering (cut short when the server stops)
  };
  using Handler = std::function<Response(const Request&)>;

  HttpServer();  // listens on 127.0.0.1 on a port of the system's choosing
  ~HttpServer();

  int port() const { return port_; }
  // http://127.0.0.1:<port><path>; with `host`, that host name instead (e.g. "localhost", a
  // different site for the browser).
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;

  void page(const std::string& path, std::string html, std::string contentType = "text/html; charset=utf-8");
  void route(const std::string& path, Handler handler);

  std::vector<Request> requests() const;
  std::vector<Request> requestsFor(const std::string& path) const;

 private:
  void accepted(int fd);
  void serve(int fd);

  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::map<std::string, Handler> routes_;
  std::vector<Request> log_;
  std::vector<std::thread> workers_;
  std::vector<std::thread::id> finished_;  // workers done, to be joined (a long run serves many)
  std::vector<int> clientFds_;
  LoopbackListener listener_;  // last: it hands connections over to what is above
  int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on (bound a moment ago, then closed).
int closedPort();

}  // namespace vl::test
