// The Chromium engine's start and life: finding and spawning the browser, the handshake, and
// what happens when it ends or is let go of.
#include "iexplore_chromium/engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "iexplore/proxy_setting.h"
#include "iexplore/server.h"
#include "iexplore_chromium/chromium.h"
#include "iexplore_chromium/launcher.h"

namespace vl::iexplore {
namespace {

using Clock = std::chrono::steady_clock;

bool hasValue(const char* s) { return s && *s; }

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

}  // namespace

std::unique_ptr<EngineStart> launchChromium(const EngineOptions& options) { return ChromiumEngine::launch(options); }

ChromiumEngine* chromiumEngineOf(IWebBrowser2* browser) { return dynamic_cast<ChromiumEngine*>(engineOf(browser)); }

ChromiumEngine::Launch::~Launch() {
  if (engine_) engine_->abandon();
}

ChromiumEngine::StartResult ChromiumEngine::start(const EngineOptions& options) {
  return launch(options)->finishStart();
}

std::unique_ptr<ChromiumEngine::Launch> ChromiumEngine::launch(const EngineOptions& options) {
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
  launch.proxyArgs = proxySwitches(proxy);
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

  std::unique_ptr<ChromiumEngine> engine(new ChromiumEngine(
      std::make_unique<CdpConnection>(launched->eventFd, launched->commandFd), options.callTimeout));
  engine->process_ = BrowserProcess(launched->pid, *profile, kept);
  engine->outlive_ = launch.outlive;
  engine->spawnedAt_ = spawnedAt;
  // The browser reads it once it is up; its answers wait in the pipe for finishStart().
  engine->askToAttach();
  out->engine_ = std::move(engine);
  return out;
}

ChromiumEngine::StartResult ChromiumEngine::Launch::finishStart() {
  for (const auto& line : notes_) std::fprintf(stderr, "velloc: %s\n", line.c_str());
  notes_.clear();
  if (!engine_) return std::move(failed_);
  StartResult result;
  std::unique_ptr<ChromiumEngine> engine = std::move(engine_);
  const std::string& exe = executable_;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      options_.startTimeout - (Clock::now() - engine->spawnedAt_));
  if (!engine->awaitReady(std::max(left, std::chrono::milliseconds(0)))) {
    engine->connection_->setCloseHandler(nullptr);
    const bool closed = engine->connection_->closed();
    BrowserProcess& process = engine->process_;
    // The pipe's end comes a moment before the process's; its status tells the user most.
    if (closed) process.reap(std::chrono::milliseconds(2000));
    if (process.reaped() && process.waitStatus()) {
      result.detail = exe + ": " + describeEnd(*process.waitStatus()) + " during start-up, before it answered";
    } else if (closed) {
      result.detail = exe + ": closed its DevTools pipe without answering (is it a Chromium-based browser?); "
                            "it was ended";
    } else {
      result.detail = exe + ": did not answer within " + seconds(options_.startTimeout) + "; it was ended";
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

void ChromiumEngine::abandon() {
  connection_->setCloseHandler(nullptr);
  // The browser is of no use; end it and every process it started, then its profile.
  process_.abandon();
  connection_->close();
}

ChromiumEngine::ChromiumEngine(std::unique_ptr<CdpConnection> connection, std::chrono::milliseconds callTimeout)
    : connection_(std::move(connection)),
      tracker_([this](EngineEvent&& e) { events_.push(std::move(e)); },
               [this](const std::string& session, std::string_view method, Json params,
                      CdpConnection::ReplyHandler onReply) {
                 connection_->send(method, std::move(params), session, std::move(onReply));
               }),
      callTimeout_(callTimeout) {
  spawnedAt_ = Clock::now();
  connection_->setMethodFilter(&ChromiumEngine::wantsEvent);
  connection_->setEventHandler([this](const CdpEvent& e) { onEvent(e); });
  connection_->setCloseHandler([this] { browserEnded(); });
}

ChromiumEngine::~ChromiumEngine() {
  connection_->setCloseHandler(nullptr);
  connection_->setEventHandler(nullptr);
  if (!outlive_ && !process_.reaped() && !connection_->closed()) {
    // Its command pipe's only writer goes now, and with it the browser.
    connection_->close();
    process_.reap(std::chrono::milliseconds(5000));
  }
  // A browser that is ending is reaped here; a running one is left to run (its keeper removes
  // its profile when it ends).
  process_.release(connection_->closed());
}

bool ChromiumEngine::onReadable() { return connection_->onReadable(); }

bool ChromiumEngine::waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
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

void ChromiumEngine::browserEnded() {
  topAlive_ = false;
  tracker_.browserGone();
  // During start-up the caller ends the process anyway; afterwards give it a moment to exit.
  process_.ended(topReady_ ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(0));
}

}  // namespace vl::iexplore
