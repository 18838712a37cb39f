#include "iexplore/engine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine_sessions.h"
#include "iexplore/proxy_setting.h"
#include "json_util.h"
#include "process_tree.h"
#include "kernel/paths.h"

namespace vl::iexplore {
namespace {

using Clock = std::chrono::steady_clock;

bool hasValue(const char* s) { return s && *s; }

std::string percentEncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("-._~/!$&'()*+,;=:@", c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

constexpr const char* kChooseBrowser =
    "VELLOC_BROWSER chooses the browser: a Chromium-based browser's name on PATH or its path, "
    "then any arguments for it (see velloc(1))";

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

std::string seconds(std::chrono::milliseconds ms) {
  char text[32];
  if (ms.count() % 1000 == 0) std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(ms.count() / 1000));
  else std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms.count()) / 1000);
  return text;
}

// A wait status as the user reads it.
std::string describeEnd(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    return "was ended by signal " + std::to_string(WTERMSIG(status)) + (name ? std::string(" (") + name + ")" : "");
  }
  return "ended";
}

int toInt(const Json& object, const char* key) {
  double v = 0;
  if (!json::number(object, key, v)) return 0;
  return static_cast<int>(v);
}

}  // namespace

std::string navigableUrl(std::string_view s) {
  if (s.empty()) return "about:blank";
  const bool drive = s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' &&
                     (s[2] == '\\' || s[2] == '/');
  const bool rooted = s[0] == '\\' || s[0] == '/';
  if (drive || rooted) return "file://" + percentEncodePath(kernel::hostPathFromWindows(s));
  const std::size_t colon = s.find(':');
  const bool scheme = colon != std::string_view::npos && colon > 0 &&
                      std::isalpha(static_cast<unsigned char>(s[0])) &&
                      std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
                        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                      });
  if (scheme) return std::string(s);
  return "http://" + std::string(s);
}

BrowserEngine::Launch::~Launch() {
  if (engine_) engine_->abandon();
}

BrowserEngine::StartResult BrowserEngine::start(const EngineOptions& options) {
  return finishStart(launch(options));
}

std::unique_ptr<BrowserEngine::Launch> BrowserEngine::launch(const EngineOptions& options) {
  std::unique_ptr<Launch> out(new Launch);
  out->options_ = options;
  StartResult& result = out->failed_;
  const char* searchPath = std::getenv("PATH");
  BrowserSearch search;
  if (options.executable) {
    if (auto exe = findProgram(*options.executable, "", searchPath, search.problems)) search.command = BrowserCommand{*exe, {}};
  } else {
    search = findBrowser(std::getenv("VELLOC_BROWSER"), searchPath);
  }
  if (!search.command) {
    result.status = StartStatus::NotFound;
    search.problems.emplace_back(kChooseBrowser);
    result.detail = joinLines(search.problems);
    return out;
  }
  const std::string& exe = search.command->executable;
  out->executable_ = exe;

  const ProxySetting proxy = proxySetting([](const char* name) -> const char* { return std::getenv(name); });
  if (!proxy.error.empty()) {
    result.detail = proxy.error;
    return out;
  }
  out->notes_ = proxy.notes;

  const ProfileStore store = options.profiles ? *options.profiles : ProfileStore::standard();
  store.removeDead();
  // The keeper makes the profile, so that there is never one without a keeper, whenever the
  // tool is killed. Without a keeper the profile is removed here, when the browser has ended,
  // or at a later start.
  std::optional<ProfileKeeper> keeper = ProfileKeeper::start(store);
  std::optional<std::string> profile = keeper ? std::optional<std::string>(keeper->profile()) : store.create();
  if (!profile) {
    result.detail = "cannot make a private browser profile in " + store.root() + ": " + std::strerror(errno) +
                    "\nTMPDIR chooses where profiles go: set it to a directory you can write";
    return out;
  }

  LaunchOptions launch;
  launch.executable = exe;
  launch.profileDir = *profile;
  const bool x11 = hasValue(std::getenv("DISPLAY"));
  const bool wayland = hasValue(std::getenv("WAYLAND_DISPLAY"));
  launch.headless = !x11 && !wayland;
  launch.wayland = !x11 && wayland;
  launch.noSandbox = ::geteuid() == 0;
  launch.keepStderr = options.keepStderr;
  launch.outlive = options.outliveTool.value_or(!launch.headless);
  launch.keeperFd = keeper ? keeper->browserFd() : -1;
  launch.proxyArgs = proxy.switches;
  launch.extraArgs = search.command->arguments;
  launch.extraArgs.insert(launch.extraArgs.end(), options.extraArgs.begin(), options.extraArgs.end());

  const auto spawnedAt = Clock::now();
  std::optional<LaunchedBrowser> launched = spawnBrowser(launch);
  if (!launched) {
    const int err = errno;
    // The file is there (it was just looked at): what is missing is what runs it.
    result.detail = exe + ": cannot run it: " + std::strerror(err) +
                    (err == ENOENT ? " (its interpreter or loader is missing)" : "") + "\n" + kChooseBrowser;
    ProfileStore::removeTree(*profile);
    return out;
  }
  // The keeper removes the profile once the browser has ended, also after the tool has.
  const bool kept = keeper && keeper->watch(launched->pid);
  if (!keeper) ProfileStore::claim(*profile, launched->pid);

  std::unique_ptr<BrowserEngine> engine(new BrowserEngine(
      std::make_unique<CdpConnection>(launched->eventFd, launched->commandFd), options.callTimeout));
  engine->pid_ = launched->pid;
  engine->reaped_ = false;
  engine->outlive_ = launch.outlive;
  engine->profileDir_ = *profile;
  engine->spawnedAt_ = spawnedAt;
  engine->kept_ = kept;
  engine->processFd_ = detail::openProcessFd(launched->pid);
  // The browser reads it once it is up; its answers wait in the pipe for finishStart().
  engine->askToAttach();
  out->engine_ = std::move(engine);
  return out;
}

BrowserEngine::StartResult BrowserEngine::finishStart(std::unique_ptr<Launch> launch) {
  for (const auto& line : launch->notes_) std::fprintf(stderr, "velloc: %s\n", line.c_str());
  if (!launch->engine_) return std::move(launch->failed_);
  StartResult result;
  std::unique_ptr<BrowserEngine> engine = std::move(launch->engine_);
  const std::string& exe = launch->executable_;
  const EngineOptions& options = launch->options_;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      options.startTimeout - (Clock::now() - engine->spawnedAt_));
  if (!engine->awaitReady(std::max(left, std::chrono::milliseconds(0)))) {
    engine->connection_->setCloseHandler(nullptr);
    const bool closed = engine->connection_->closed();
    // The pipe's end comes a moment before the process's; its status tells the user most.
    if (closed) engine->reap(std::chrono::milliseconds(2000));
    if (engine->reaped_ && engine->waitStatus_) {
      result.detail = exe + ": " + describeEnd(*engine->waitStatus_) + " during start-up, before it answered";
    } else if (closed) {
      result.detail = exe + ": closed its DevTools pipe without answering (is it a Chromium-based browser?); "
                            "it was ended";
    } else {
      result.detail = exe + ": did not answer within " + seconds(options.startTimeout) + "; it was ended";
    }
    result.detail += "\n";
    result.detail += kChooseBrowser;
    engine->abandon();
    return result;
  }
  engine->events_.clear();  // the first page's own start predates the client
  engine->timings_.toReady = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - engine->spawnedAt_);
  result.status = StartStatus::Started;
  result.engine = std::move(engine);
  return result;
}

void BrowserEngine::abandon() {
  connection_->setCloseHandler(nullptr);
  // The browser is of no use; end it and every process it started, then its profile.
  if (!reaped_ && pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  connection_->close();
  if (!profileDir_.empty()) ProfileStore::removeTree(profileDir_);
  profileDir_.clear();
}

BrowserEngine::BrowserEngine(std::unique_ptr<CdpConnection> connection, std::chrono::milliseconds callTimeout)
    : connection_(std::move(connection)),
      tracker_([this](EngineEvent&& e) { enqueue(std::move(e)); },
               [this](const std::string& session, std::string_view method, Json params,
                      CdpConnection::ReplyHandler onReply) {
                 connection_->send(method, std::move(params), session, std::move(onReply));
               }),
      callTimeout_(callTimeout) {
  spawnedAt_ = Clock::now();
  connection_->setMethodFilter(&engineWantsEvent);
  connection_->setEventHandler([this](const CdpEvent& e) { onEvent(e); });
  connection_->setCloseHandler([this] { browserEnded(); });
}

BrowserEngine::~BrowserEngine() {
  connection_->setCloseHandler(nullptr);
  connection_->setEventHandler(nullptr);
  if (!outlive_ && !reaped_ && !connection_->closed()) {
    // Its command pipe's only writer goes now, and with it the browser.
    connection_->close();
    reap(std::chrono::milliseconds(5000));
  }
  // A browser that is ending is reaped here; a running one is left to run (its keeper removes
  // its profile when it ends).
  if (!reaped_) reap(connection_->closed() ? std::chrono::milliseconds(500) : std::chrono::milliseconds(0));
  if (processFd_ >= 0) ::close(processFd_);
  if (!kept_ && reaped_ && !profileDir_.empty() && connection_->closed() &&
      groupGone(std::chrono::milliseconds(2000))) {
    ProfileStore::removeTree(profileDir_);
  }
}

bool BrowserEngine::onReadable() { return connection_->onReadable(); }

bool BrowserEngine::waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  // Held events fall due meanwhile as they would in the owner's loop.
  const auto end = Clock::now() + timeout;
  for (;;) {
    const auto due = tracker_.nextDeadline();
    const auto until = due ? std::min(end, *due) : end;
    const auto left = std::max(std::chrono::milliseconds(0),
                               std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()));
    if (connection_->waitFor(pred, left)) return true;
    if (connection_->closed()) return pred();
    if (due && Clock::now() >= *due) {
      tracker_.onTimer();
      continue;
    }
    if (Clock::now() >= end) return false;
  }
}

void BrowserEngine::deliverEvents(EngineListener& listener) {
  if (delivering_) return;
  delivering_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{delivering_};
  while (!events_.empty()) {
    EngineEvent e = std::move(events_.front());
    events_.pop_front();
    switch (e.kind) {
      case EngineEvent::Kind::BeforeNavigate2:
        listener.beforeNavigate2(e.frame, e.url, e.postData, e.hasPostData, e.headers, e.targetFrameName);
        break;
      case EngineEvent::Kind::DocumentComplete:
        listener.documentComplete(e.frame, e.url);
        break;
      case EngineEvent::Kind::DownloadBegin:
        listener.downloadBegin();
        break;
      case EngineEvent::Kind::DownloadEnd:
        listener.downloadEnd();
        break;
      case EngineEvent::Kind::Quit:
        listener.quit();
        break;
      case EngineEvent::Kind::FrameGone:
        listener.frameGone(e.frame);
        break;
    }
  }
}

std::optional<EngineEvent> BrowserEngine::takeEvent() {
  if (events_.empty()) return std::nullopt;
  EngineEvent e = std::move(events_.front());
  events_.pop_front();
  return e;
}

void BrowserEngine::browserEnded() {
  topAlive_ = false;
  tracker_.browserGone();
  if (kept_) {
    // Its process's end is watched (processFd()) and its keeper removes the profile: nothing
    // here waits for either.
    reap(std::chrono::milliseconds(0));
    return;
  }
  // During start-up the caller ends the process anyway; afterwards give it a moment to exit.
  reap(topReady_ ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(0));
  if (reaped_ && !profileDir_.empty() && groupGone(std::chrono::milliseconds(2000))) {
    ProfileStore::removeTree(profileDir_);
    profileDir_.clear();
  }
  // Otherwise its owner file stays, naming a process that has ended: the next start removes it.
}

// The browser's helper processes (its process group) outlive it by a moment and may still
// write to the profile; it is removed only once they are all gone.
bool BrowserEngine::groupGone(std::chrono::milliseconds patience) const {
  const auto deadline = Clock::now() + patience;
  for (;;) {
    if (!processGroupRuns(pid_)) return true;
    if (Clock::now() >= deadline) return false;
    const timespec step{0, 10'000'000};
    ::nanosleep(&step, nullptr);
  }
}

void BrowserEngine::onProcessEnded() {
  reap(std::chrono::milliseconds(0));
  if (reaped_ && processFd_ >= 0) {
    ::close(processFd_);
    processFd_ = -1;
  }
}

void BrowserEngine::reap(std::chrono::milliseconds patience) {
  if (reaped_ || pid_ <= 0) return;
  auto tryReap = [this] {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) waitStatus_ = status;
    if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
    return reaped_;
  };
  if (tryReap() || patience.count() <= 0) return;
  // The pipe's end comes a moment before the process's: wait for that, on the process itself.
  const int fd = processFd_ >= 0 ? processFd_ : detail::openProcessFd(pid_);
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, static_cast<int>(patience.count())) < 0 && errno == EINTR) {
    }
    if (fd != processFd_) ::close(fd);
  }
  tryReap();
}

bool BrowserEngine::navigate(std::string_view urlOrPath) {
  if (!windowExists() || !topAlive_) return false;
  const std::string url = navigableUrl(urlOrPath);
  const std::uint64_t serial = tracker_.clientNavigate(url);
  if (serial == 0) return false;
  connection_->send("Page.navigate", Json{{"url", url}}, topSession_,
                    [this, serial](const CdpReply& reply) { tracker_.clientNavigateReply(serial, reply); });
  return true;
}

namespace {

WindowBounds boundsOf(const Json& result) {
  const Json& b = json::objectAt(result, "bounds");
  WindowBounds out;
  out.left = toInt(b, "left");
  out.top = toInt(b, "top");
  out.width = toInt(b, "width");
  out.height = toInt(b, "height");
  out.state = json::text(b, "windowState");
  return out;
}

// The viewport's size in a Page.getLayoutMetrics answer.
std::pair<int, int> viewportOf(const Json& result) {
  const Json& v = json::objectAt(result, "cssLayoutViewport");
  return std::make_pair(toInt(v, "clientWidth"), toInt(v, "clientHeight"));
}

}  // namespace

void BrowserEngine::settleWindowOperations() {
  if (windowOperations_ > 0) waitFor([this] { return windowOperations_ == 0; }, callTimeout_);
}

std::optional<WindowBounds> BrowserEngine::windowBounds() {
  if (!windowExists()) return std::nullopt;
  settleWindowOperations();
  CdpReply r = connection_->call("Browser.getWindowForTarget", Json{{"targetId", windowTarget()}}, {}, callTimeout_);
  if (!r.ok) return std::nullopt;
  return boundsOf(r.result);
}

bool BrowserEngine::showNormal() {
  if (!windowExists()) return false;
  const std::string target = windowTarget();
  ++windowOperations_;
  connection_->send("Browser.getWindowForTarget", Json{{"targetId", target}}, {}, [this, target](const CdpReply& w) {
    const Json* id = json::member(w.result, "windowId");
    if (!w.ok || !id || !id->is_number_integer()) {
      --windowOperations_;
      return;
    }
    connection_->send("Browser.setWindowBounds", Json{{"windowId", *id}, {"bounds", Json{{"windowState", "normal"}}}},
                      {}, [this](const CdpReply&) { --windowOperations_; });
    // Shown normally is also shown in front, with the page's tab the active one.
    connection_->send("Page.bringToFront", Json::object(), sessionOf(target));
  });
  return true;
}

bool BrowserEngine::clickInWindow(int x, int y) {
  if (!windowExists()) return false;
  const std::string target = windowTarget();
  // Both sizes are asked at once; the click goes when the second answer is in.
  struct Sizes {
    std::optional<WindowBounds> window;
    std::optional<std::pair<int, int>> viewport;
    int answers = 0;
  };
  auto sizes = std::make_shared<Sizes>();
  auto land = [this, sizes, target, x, y] {
    if (++sizes->answers < 2 || !windowExists()) return;
    int vx = x, vy = y;
    if (sizes->window && sizes->viewport && sizes->viewport->first > 0 && sizes->viewport->second > 0) {
      const int ww = sizes->window->width, wh = sizes->window->height;
      const auto [cw, ch] = *sizes->viewport;
      const int side = std::max(0, (ww - cw) / 2);
      const int top = std::max(0, (wh - ch) - side);
      vx = std::clamp(x - side, 0, cw - 1);
      vy = std::clamp(y - top, 0, ch - 1);
    }
    dispatchClick(sessionOf(target), vx, vy);
  };
  connection_->send("Browser.getWindowForTarget", Json{{"targetId", target}}, {}, [sizes, land](const CdpReply& r) {
    if (r.ok) sizes->window = boundsOf(r.result);
    land();
  });
  connection_->send("Page.getLayoutMetrics", Json::object(), sessionOf(target), [sizes, land](const CdpReply& r) {
    if (r.ok) sizes->viewport = viewportOf(r.result);
    land();
  });
  return true;
}

bool BrowserEngine::hideScrollBars() {
  if (!windowExists()) return false;
  connection_->send("Emulation.setScrollbarsHidden", Json{{"hidden", true}}, sessionOf(windowTarget()));
  return true;
}

bool BrowserEngine::click(int x, int y) {
  if (!windowExists()) return false;
  dispatchClick(sessionOf(windowTarget()), x, y);
  return true;
}

void BrowserEngine::dispatchClick(const std::string& session, int x, int y) {
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    connection_->send("Input.dispatchMouseEvent",
                      Json{{"type", type}, {"x", x}, {"y", y}, {"button", "left"},
                           {"buttons", std::string_view(type) == "mousePressed" ? 1 : 0}, {"clickCount", 1}},
                      session);
  }
}

std::optional<std::pair<int, int>> BrowserEngine::viewportSize() {
  if (!windowExists()) return std::nullopt;
  CdpReply r = connection_->call("Page.getLayoutMetrics", Json::object(), sessionOf(windowTarget()), callTimeout_);
  if (!r.ok) return std::nullopt;
  return viewportOf(r.result);
}

std::optional<std::string> BrowserEngine::command(std::string_view method, std::string_view paramsJson, bool toPage) {
  if (toPage && !topAlive_) return std::nullopt;
  return call(toPage ? topSession_ : std::string(), method, paramsJson);
}

std::optional<std::string> BrowserEngine::commandInPage(const std::string& pageTarget, std::string_view method,
                                                        std::string_view paramsJson) {
  const std::string session = sessionOf(pageTarget);
  if (session.empty()) return std::nullopt;
  return call(session, method, paramsJson);
}

std::optional<std::string> BrowserEngine::call(const std::string& session, std::string_view method,
                                               std::string_view paramsJson) {
  if (connection_->closed()) return std::nullopt;
  Json params = Json::parse(paramsJson.begin(), paramsJson.end(), nullptr, false);
  if (params.is_discarded() || !params.is_object()) return std::nullopt;
  CdpReply r = connection_->call(method, std::move(params), session, callTimeout_);
  if (!r.ok) return std::nullopt;
  return r.result.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::chrono::steady_clock::time_point> BrowserEngine::nextDeadline() const {
  return tracker_.nextDeadline();
}

void BrowserEngine::onTimer() { tracker_.onTimer(); }

}  // namespace vl::iexplore
