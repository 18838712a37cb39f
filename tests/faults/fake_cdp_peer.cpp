/*
 * Plays the far end of a debugging pipe as NUL-terminated JSON messages, with one poll loop doing
 * all the reading and writing. Commands gather in in_ until a NUL completes them, handle() queues
 * the answers in out_, and the loop sends those bytes as the event pipe takes them. Other threads
 * touch only out_ and the hang-up flag, under mutex_, or the atomic stop flag, then write to a
 * wake pipe so that poll returns. Replies and events share out_, so the order of the calls is the
 * order on the wire.
 */
#include "fake_cdp_peer.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace vl::test::fake {
namespace {

// The loop reads until EAGAIN and writes while holding mutex_, so a blocking descriptor would
// stall it.
void nonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

std::string frame(const Json& message) {
  // dump() escapes control characters inside strings, so the only NUL in the result is the
  // terminator.
  std::string text = message.dump();
  text.push_back('\0');
  return text;
}

std::string pageEvent(const std::string& method, const Json& params) {
  return frame(Json{{"method", method}, {"params", params}, {"sessionId", kSession}});
}

std::string userNavigationStart(const std::string& url, const std::string& loaderId, const Json& headers) {
  std::string out;
  out += pageEvent("Page.frameStartedLoading", {{"frameId", kTarget}});
  out += pageEvent("Page.frameStartedNavigating",
                   {{"frameId", kTarget}, {"loaderId", loaderId}, {"url", url}, {"navigationType", "differentDocument"}});
  // The request carries the loader id as its request id, which is how Chromium marks a
  // navigation's own document request.
  out += pageEvent("Network.requestWillBeSent",
                   {{"requestId", loaderId},
                    {"loaderId", loaderId},
                    {"frameId", kTarget},
                    {"documentURL", url},
                    {"type", "Document"},
                    {"request", {{"url", url}, {"method", "GET"}, {"headers", headers}}}});
  return out;
}

std::string userNavigation(const std::string& url, const std::string& loaderId, const Json& headers,
                           const std::string& middle) {
  std::string out = userNavigationStart(url, loaderId, headers) + middle;
  out += pageEvent("Page.frameNavigated",
                   {{"frame", {{"id", kTarget}, {"loaderId", loaderId}, {"url", url}, {"name", ""}}}, {"type", "Navigation"}});
  out += pageEvent("Page.lifecycleEvent", {{"frameId", kTarget}, {"loaderId", loaderId}, {"name", "load"}});
  out += pageEvent("Page.frameStoppedLoading", {{"frameId", kTarget}});
  return out;
}

FakeCdpPeer::FakeCdpPeer(int commandFd, int eventFd) : commandFd_(commandFd), eventFd_(eventFd) {
  nonBlocking(commandFd_);
  nonBlocking(eventFd_);
  // Without a wake pipe both ends stay -1: poll skips the entry, wake() does nothing, and the loop
  // notices changes at its one-second timeout at the latest.
  if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) wakeFds_[0] = wakeFds_[1] = -1;
}

FakeCdpPeer::~FakeCdpPeer() {
  for (int fd : {commandFd_, eventFd_, wakeFds_[0], wakeFds_[1]})
    if (fd >= 0) ::close(fd);
}

void FakeCdpPeer::wake() {
  if (wakeFds_[1] >= 0) {
    const char c = 1;
    // A failed write on a full pipe loses nothing, since unread bytes already there will wake the
    // loop.
    [[maybe_unused]] ssize_t n = ::write(wakeFds_[1], &c, 1);
  }
}

// The flag is set before the wake, so the woken loop sees it. Bytes still in out_ are not sent.
void FakeCdpPeer::stop() {
  stopping_ = true;
  wake();
}

void FakeCdpPeer::write(std::string bytes, bool hangUp) {
  {
    std::lock_guard lock(mutex_);
    out_ += bytes;
    // Once asked for, a hang-up stays asked for, even if a later write passes false.
    hangUp_ = hangUp_ || hangUp;
  }
  wake();
}

std::vector<std::string> FakeCdpPeer::methods() const {
  std::lock_guard lock(mutex_);
  return methods_;
}

// No wake is needed: this runs on the loop's own thread, which looks at out_ again before its next
// poll.
void FakeCdpPeer::reply(const Json& id, const Json& result) {
  std::lock_guard lock(mutex_);
  out_ += frame(Json{{"id", id}, {"result", result}});
}

void FakeCdpPeer::handle(const Json& command) {
  // Text that did not parse arrives as a discarded value, not an object, and is dropped without a
  // reply or an entry in methods_.
  if (!command.is_object()) return;
  const Json id = command.value("id", Json());
  const std::string method = command.value("method", "");
  const std::string session = command.value("sessionId", "");
  {
    // The lock ends before the branches below, because reply() and write() take the same
    // non-recursive mutex.
    std::lock_guard lock(mutex_);
    methods_.push_back(method);
  }
  // Only the browser-level command announces the page. The same command sent with a session id
  // falls through to the plain empty reply.
  if (method == "Target.setAutoAttach" && session.empty()) {
    reply(id, Json::object());
    // The first page, paused until the client has set it up.
    write(frame(Json{{"method", "Target.attachedToTarget"},
                     {"params",
                      {{"sessionId", kSession},
                       {"targetInfo", {{"targetId", kTarget}, {"type", "page"}, {"url", "about:blank"}, {"attached", true}}},
                       {"waitingForDebugger", true}}}}));
  } else if (method == "Browser.getWindowForTarget") {
    reply(id, {{"windowId", 1},
               {"bounds", {{"left", 10}, {"top", 20}, {"width", 1000}, {"height", 700}, {"windowState", "normal"}}}});
  } else if (method == "Page.getLayoutMetrics") {
    reply(id, {{"cssLayoutViewport", {{"clientWidth", 1000}, {"clientHeight", 600}, {"pageX", 0}, {"pageY", 0}}}});
  } else if (method == "Page.navigate") {
    const std::string url = command.value("params", Json::object()).value("url", "");
    // Ids count up from LC1, so repeated navigations to one URL stay distinct.
    const std::string loaderId = "LC" + std::to_string(++navigations_);
    write(pageEvent("Page.frameStartedNavigating", {{"frameId", kTarget},
                                                   {"loaderId", loaderId},
                                                   {"url", url},
                                                   {"navigationType", "differentDocument"}}));
    // The client sees the navigation start before this reply, and the commit and load after it.
    reply(id, {{"frameId", kTarget}, {"loaderId", loaderId}});
    write(pageEvent("Page.frameStartedLoading", {{"frameId", kTarget}}) +
          pageEvent("Page.frameNavigated", {{"frame", {{"id", kTarget}, {"loaderId", loaderId}, {"url", url}}},
                                            {"type", "Navigation"}}) +
          pageEvent("Page.lifecycleEvent", {{"frameId", kTarget}, {"loaderId", loaderId}, {"name", "load"}}) +
          pageEvent("Page.frameStoppedLoading", {{"frameId", kTarget}}));
  } else if (method == kPlayMethod) {
    reply(id, Json::object());
    // mutex_ is free here, so the callback can call write(), and its bytes follow the reply.
    if (onPlay) onPlay(*this);
  } else {
    reply(id, Json::object());
  }
}

void FakeCdpPeer::run() {
  // A client gone before its reply makes the write fail; the signal must not end the process.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  char buf[65536];
  bool commandsOpen = true;
  while (!stopping_) {
    bool pendingOut, hangUp;
    {
      std::lock_guard lock(mutex_);
      pendingOut = !out_.empty();
      hangUp = hangUp_;
    }
    // A hang-up waits until out_ is empty, so everything queued before it goes out first.
    if (!pendingOut && hangUp) break;
    if (!commandsOpen && !pendingOut) break;
    // poll ignores negative descriptors. An ended command pipe would report a hang-up on every
    // pass, and an idle event pipe would always be writable, so either would make the loop spin.
    pollfd fds[3] = {{commandsOpen ? commandFd_ : -1, POLLIN, 0},
                     {wakeFds_[0], POLLIN, 0},
                     {pendingOut ? eventFd_ : -1, POLLOUT, 0}};
    if (::poll(fds, 3, 1000) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      // Emptying the pipe folds several wakes into one pass.
      while (::read(wakeFds_[0], buf, sizeof buf) > 0) {
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      for (;;) {
        const ssize_t n = ::read(commandFd_, buf, sizeof buf);
        if (n > 0) {
          in_.append(buf, static_cast<std::size_t>(n));
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) commandsOpen = false;  // the client is gone
        break;
      }
      std::size_t nul;
      // A read may end inside a message. With {"id":1}, a NUL and {"i in the buffer, nul is 8:
      // eight bytes are parsed, nine erased, and the last three wait for the next read.
      while ((nul = in_.find('\0')) != std::string::npos) {
        handle(Json::parse(in_.substr(0, nul), nullptr, false));
        in_.erase(0, nul + 1);
      }
    }
    if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
      std::lock_guard lock(mutex_);
      // The pipe may take only part: if 4096 of 10000 bytes go, 5904 stay for the next pass.
      const ssize_t n = ::write(eventFd_, out_.data(), out_.size());
      if (n > 0) {
        out_.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        // Emptying out_ and marking the commands closed together meet the exit test at the top of
        // the loop.
        out_.clear();  // the client stopped reading for good
        commandsOpen = false;
      }
    }
  }
  // Hanging up: the client reads end-of-file after the last byte written.
  if (eventFd_ >= 0) ::close(eventFd_);
  // Keeps the destructor from closing this number again after it may have been reused.
  eventFd_ = -1;
}

}  // namespace vl::test::fake
