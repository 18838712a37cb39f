// The browser's side of the debugging pipe, played by the tests: it answers every command the
// way Chromium does for one page target, runs the navigations it is asked for, and writes
// whatever bytes a test gives it (garbage included), then hangs up if told to. It runs on a
// thread of the test's process, or as the fake browser executable the launcher starts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vl::test::fake {

using Json = nlohmann::json;

// The one page target and its session.
inline constexpr char kSession[] = "S1";
inline constexpr char kTarget[] = "T1";

// A custom command: the peer answers it, then writes the bytes of the file that the variable
// kScriptVariable names (when the fake browser executable runs), hanging up if they end inside a
// frame.
inline constexpr char kPlayMethod[] = "Velloc.playScript";
inline constexpr char kScriptVariable[] = "VELLOC_FAKE_CDP_SCRIPT";

// One message as it goes down the pipe: the JSON text and its NUL.
std::string frame(const Json& message);
// An event of the page's session.
std::string pageEvent(const std::string& method, const Json& params);
// The messages of a navigation of the top-level page that the page itself started (a link, a
// script), from the loading state to the commit and the load; `headers` go on its document
// request, and `middle` (bytes as they are) between that request and the commit.
std::string userNavigation(const std::string& url, const std::string& loaderId,
                           const Json& headers = Json::object(), const std::string& middle = "");
// Its first part only: the loading state, the start and the request.
std::string userNavigationStart(const std::string& url, const std::string& loaderId,
                                const Json& headers = Json::object());

class FakeCdpPeer {
 public:
  // Reads commands from commandFd and writes replies and events to eventFd; owns both.
  FakeCdpPeer(int commandFd, int eventFd);
  ~FakeCdpPeer();
  FakeCdpPeer(const FakeCdpPeer&) = delete;
  FakeCdpPeer& operator=(const FakeCdpPeer&) = delete;

  // Serves until the command pipe ends, stop() is called, or a hang-up has been written.
  void run();
  // From any thread.
  void stop();
  // Bytes to write as they are, from any thread; with hangUp the event pipe is closed after them.
  void write(std::string bytes, bool hangUp = false);

  // Runs for kPlayMethod after its reply has been queued.
  std::function<void(FakeCdpPeer&)> onPlay;

  std::vector<std::string> methods() const;  // every command received, in order

 private:
  void handle(const Json& command);
  void reply(const Json& id, const Json& result);
  void wake();

  int commandFd_;
  int eventFd_;
  int wakeFds_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::string out_;
  bool hangUp_ = false;
  std::atomic<bool> stopping_{false};
  std::string in_;
  std::vector<std::string> methods_;
  int navigations_ = 0;
};

}  // namespace vl::test::fake
