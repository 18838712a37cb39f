// The browser alone: the smallest client that does what Velloc needs of the browser for one
// page. It starts the same Chromium with the same flags as Velloc's browser server (the
// launcher's own functions build the command line and spawn it), attaches to the first page with
// only the Page domain on, navigates, and waits for the page's load event. Nothing else: no
// network events, no lifecycle events, no frames' sessions, no windows.
//
// Same environment and report lines as the program's probe (velloc_probe.cpp), plus
//   VELLOC_BENCH_START_URL  the page to load first, in place of Velloc's start page
//   VELLOC_BENCH_PROTOCOL   "velloc": instead of Page alone, ask of the browser what Velloc's
//                           browser server asks (every session, the page's and each cross-site
//                           frame's, with Page, Network and Runtime events on, the upload
//                           capture's binding and isolated-world script, auto-attach held until
//                           told to run, and the reporting session's frame tree asked at each
//                           frame's navigation, one request in flight per session, with the ids
//                           of the frame elements of the frame's parent beside it when the parent
//                           is in the same session, one evaluation in flight per parent, and a
//                           probe the browser answers itself, one in flight), with no
//                           window, COM or log: it tells the cost of that protocol in the
//                           browser from Velloc's own. To find which part costs what, "+nonet"
//                           leaves Network out, "+nocapture" Runtime and the capture (of which
//                           "+noruntime" leaves out Runtime.enable, "+noscript" the script), "+nonames"
//                           the frame trees, "+noattach" the cross-site frames' sessions (no
//                           auto-attach); "+lifecycle" adds lifecycle events, "+nowait" lets
//                           new frames run at once, "+nobuffer" asks the browser to keep no
//                           response bodies (Velloc cannot: the same limits drop the request
//                           bodies that Network.getRequestPostData answers from).
//   VELLOC_BENCH_TRACE      every message to stderr
//   VELLOC_BENCH_COUNT      the messages of the loads, counted by method, to stderr at the end
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "iexplore_chromium/launcher.h"
#include "iexplore_chromium/navigation_tracker.h"
#include "iexplore_chromium/upload_capture.h"
#include "process_report.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using vl::bench::cpuTime;
using vl::bench::envNumber;
using vl::bench::nowNs;
using vl::bench::residentMemory;

bool hasValue(const char* s) { return s && *s; }

int g_reportFd = -1;

void report(const std::string& line) { vl::bench::reportLine(g_reportFd, line); }

[[noreturn]] void fail(const std::string& why) {
  report("error " + why);
  std::fprintf(stderr, "minimal client: %s\n", why.c_str());
  std::exit(1);
}

std::string text(const Json& j, const char* key) {
  auto it = j.find(key);
  return (it != j.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

// The debugging pipe: NUL-ended JSON messages.
class Pipe {
 public:
  Pipe(int commandFd, int eventFd) : out_(commandFd), in_(eventFd) {}

  std::uint64_t send(std::string_view method, Json params, const std::string& session = {}) {
    const std::uint64_t id = nextId_++;
    Json msg = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) msg["sessionId"] = session;
    std::string frame = msg.dump();
    if (trace_) std::fprintf(stderr, "-> %s\n", frame.c_str());
    frame.push_back('\0');
    std::size_t done = 0;
    while (done < frame.size()) {
      const ssize_t n = ::write(out_, frame.data() + done, frame.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("the browser's command pipe is gone");
      done += static_cast<std::size_t>(n);
    }
    return id;
  }
  // The next message; fails the run when none comes before the deadline.
  Json next(Clock::time_point deadline, const char* waitingFor) {
    auto msg = poll(deadline);
    if (!msg) fail(std::string("the browser did not answer in time: ") + waitingFor);
    return std::move(*msg);
  }

  // The next message, or nothing once the deadline has passed.
  std::optional<Json> poll(Clock::time_point deadline) {
    for (;;) {
      const std::size_t nul = buffer_.find('\0', head_);
      if (nul != std::string::npos) {
        Json msg = Json::parse(buffer_.begin() + static_cast<std::ptrdiff_t>(head_),
                               buffer_.begin() + static_cast<std::ptrdiff_t>(nul), nullptr, false);
        if (trace_) std::fprintf(stderr, "<- %.300s\n", buffer_.c_str() + head_);
        head_ = nul + 1;
        if (head_ == buffer_.size()) {
          buffer_.clear();
          head_ = 0;
        }
        if (msg.is_object()) return msg;
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{in_, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(in_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("the browser ended");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int out_;
  int in_;
  std::string buffer_;
  std::size_t head_ = 0;
  std::uint64_t nextId_ = 1;
  bool trace_ = hasValue(std::getenv("VELLOC_BENCH_TRACE"));
};

class Client {
 public:
  explicit Client(Pipe& pipe) : pipe_(pipe) {}

  // Auto-attach at the browser's level (pages, held until told to run), as Velloc does; then
  // only Page on the first page, which is ready once it runs.
  void attach(Clock::time_point deadline) {
    pipe_.send("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
    while (!ready_) handle(pipe_.next(deadline, "the first page"));
  }

  // Navigates the page and waits for its load event.
  void load(const std::string& url, Clock::time_point deadline) {
    navigateId_ = pipe_.send("Page.navigate", {{"url", url}}, session_);
    committed_ = false;
    loaded_ = false;
    target_ = url;
    while (!loaded_) handle(pipe_.next(deadline, target_.c_str()));
  }

  // Takes what has arrived until the pause is over.
  void idle(std::chrono::milliseconds pause) {
    const auto until = Clock::now() + pause;
    while (auto msg = pipe_.poll(until)) handle(*msg);
  }

  void resetCounts() { counts_.clear(); }
  void printCounts(long loads) const {
    std::vector<std::pair<long, std::string>> sorted;
    long total = 0;
    for (const auto& [method, n] : counts_) {
      sorted.emplace_back(n, method);
      total += n;
    }
    std::sort(sorted.rbegin(), sorted.rend());
    std::fprintf(stderr, "messages per load: %.1f\n", static_cast<double>(total) / std::max(1L, loads));
    for (const auto& [n, method] : sorted)
      std::fprintf(stderr, "  %8.1f %s\n", static_cast<double>(n) / std::max(1L, loads), method.c_str());
  }

 private:
  // What the browser server enables in every session besides Page (see ChromiumEngine).
  void setUpLikeVelloc(const std::string& session) {
    if (!has("+nocapture")) {
      if (!has("+noruntime")) pipe_.send("Runtime.enable", Json::object(), session);
      using vl::iexplore::UploadCapture;
      pipe_.send("Runtime.addBinding",
                 {{"name", UploadCapture::kBinding}, {"executionContextName", UploadCapture::kWorld}}, session);
      if (!has("+noscript"))
        pipe_.send("Page.addScriptToEvaluateOnNewDocument",
                   {{"source", UploadCapture::script()}, {"worldName", UploadCapture::kWorld}, {"runImmediately", true}},
                   session);
    }
    if (has("+lifecycle")) pipe_.send("Page.setLifecycleEventsEnabled", {{"enabled", true}}, session);
    if (!has("+nonet")) {
      Json network = {{"maxPostDataSize", 64 << 20}};
      if (has("+nobuffer")) {
        network["maxTotalBufferSize"] = 0;
        network["maxResourceBufferSize"] = 0;
      }
      pipe_.send("Network.enable", std::move(network), session);
    }
    if (!has("+noattach"))
      pipe_.send("Target.setAutoAttach",
                 {{"autoAttach", true}, {"waitForDebuggerOnStart", !has("+nowait")}, {"flatten", true}}, session);
  }

  bool has(std::string_view option) const { return protocol_.find(option) != std::string::npos; }

  void askTree(const std::string& session) {
    namesInFlight_.insert(session);
    treeRequests_[pipe_.send("Page.getFrameTree", Json::object(), session)] = session;
  }

  // The parent's frame elements' ids, in a world of its document made once per document.
  void askIds(const std::string& parent, const std::string& session) {
    using vl::iexplore::NavigationTracker;
    idsInFlight_.insert(parent);
    if (auto c = idsContexts_.find(parent); c != idsContexts_.end()) {
      idsRequests_[pipe_.send("Runtime.evaluate",
                              {{"expression", NavigationTracker::ownerIdsExpression()},
                               {"contextId", c->second},
                               {"returnByValue", true},
                               {"silent", true}},
                              session)] = {parent, session};
      return;
    }
    worldRequests_[pipe_.send("Page.createIsolatedWorld",
                              {{"frameId", parent}, {"worldName", NavigationTracker::kNamesWorld}}, session)] = {
        parent, session};
  }

  void handle(const Json& msg) {
    const std::string method = text(msg, "method");
    ++counts_[method.empty() ? "(reply)" : method];
    if (method.empty()) {
      const auto id = msg.value("id", std::uint64_t{0});
      if (auto t = treeRequests_.find(id); t != treeRequests_.end()) {
        const std::string session = t->second;
        treeRequests_.erase(t);
        namesInFlight_.erase(session);
        if (namesWanted_.erase(session)) askTree(session);
      }
      if (auto w = worldRequests_.find(id); w != worldRequests_.end()) {
        const auto [parent, session] = w->second;
        worldRequests_.erase(w);
        const Json* result = msg.contains("result") ? &msg["result"] : nullptr;
        if (result && result->contains("executionContextId") && (*result)["executionContextId"].is_number()) {
          idsContexts_[parent] = (*result)["executionContextId"].get<std::int64_t>();
          askIds(parent, session);
        } else {
          idsInFlight_.erase(parent);
        }
      }
      if (probeId_ != 0 && id == probeId_) probeId_ = 0;
      if (auto e = idsRequests_.find(id); e != idsRequests_.end()) {
        const auto [parent, session] = e->second;
        idsRequests_.erase(e);
        idsInFlight_.erase(parent);
        if (idsWanted_.erase(parent)) askIds(parent, session);
      }
      if (runId_ != 0 && id == runId_) ready_ = true;
      // Of the other replies only the navigation's matters.
      if (navigateId_ != 0 && id == navigateId_) {
        if (msg.contains("error")) fail("Page.navigate failed: " + msg["error"].dump());
        if (const auto r = msg.find("result"); r != msg.end() && r->is_object() && !text(*r, "errorText").empty())
          fail("navigation failed: " + text(*r, "errorText"));
      }
      return;
    }
    const Json& params = msg.contains("params") && msg["params"].is_object() ? msg["params"] : empty_;
    const std::string session = text(msg, "sessionId");
    if (method == "Target.attachedToTarget") {
      const std::string id = text(params, "sessionId");
      const Json& info = params.contains("targetInfo") ? params["targetInfo"] : empty_;
      const std::string type = text(info, "type");
      if (session_.empty() && session.empty() && type == "page") {
        session_ = id;
        mainFrame_ = text(info, "targetId");
        pipe_.send("Page.enable", Json::object(), session_);
        if (full_) setUpLikeVelloc(session_);
        runId_ = pipe_.send("Runtime.runIfWaitingForDebugger", Json::object(), session_);
      } else if (full_ && type == "iframe" && !session.empty()) {
        pipe_.send("Page.enable", Json::object(), id);
        setUpLikeVelloc(id);
        pipe_.send("Runtime.runIfWaitingForDebugger", Json::object(), id);
      } else {
        pipe_.send("Runtime.runIfWaitingForDebugger", Json::object(), id);
        pipe_.send("Target.detachFromTarget", {{"sessionId", id}}, session);
      }
      return;
    }
    if (full_ && !has("+nonames") && !session.empty()) {
      const std::string frameId = text(params, "frameId");
      if (method == "Page.frameAttached") parents_[frameId] = text(params, "parentFrameId");
      if (method == "Page.frameNavigated") {
        const Json& frame = params.contains("frame") ? params["frame"] : empty_;
        if (frame.contains("parentId")) parents_[text(frame, "id")] = text(frame, "parentId");
        idsContexts_.erase(text(frame, "id"));  // a new document
        sessionOf_[text(frame, "id")] = session;
      } else if (!frameId.empty() && method != "Page.frameDetached") {
        sessionOf_[frameId] = session;
      }
      if (method == "Page.frameStartedNavigating" && frameId != mainFrame_) {
        // One request in flight per session, another once it is answered if more frames came
        // meanwhile; the replies are dropped as they come, only their cost counts.
        if (namesInFlight_.count(session)) namesWanted_.insert(session);
        else askTree(session);
        // Whether the browser has passed the question on (a record waiting for its name).
        if (probeId_ == 0) probeId_ = pipe_.send("Browser.getVersion", Json::object());
        if (auto p = parents_.find(frameId); p != parents_.end() && sessionOf_[p->second] == session) {
          if (idsInFlight_.count(p->second)) idsWanted_.insert(p->second);
          else askIds(p->second, session);
        }
      }
    }
    if (session != session_ || session.empty()) return;
    if (method == "Page.frameNavigated") {
      const Json& frame = params.contains("frame") ? params["frame"] : empty_;
      if (text(frame, "id") == mainFrame_ && !frame.contains("parentId")) {
        const std::string url = text(frame, "url");
        committed_ = url == target_ || url + text(frame, "urlFragment") == target_;
      }
    } else if (method == "Page.loadEventFired") {
      if (committed_) loaded_ = true;
    }
  }

  Pipe& pipe_;
  Json empty_ = Json::object();
  std::string session_;
  std::string mainFrame_;
  std::string target_;
  std::map<std::string, long> counts_;
  std::set<std::string> namesInFlight_;
  std::set<std::string> namesWanted_;
  std::map<std::uint64_t, std::string> treeRequests_;
  std::map<std::string, std::string> parents_;    // frame -> its parent
  std::map<std::string, std::string> sessionOf_;  // frame -> the session that last reported it
  std::map<std::string, std::int64_t> idsContexts_;
  std::set<std::string> idsInFlight_;
  std::set<std::string> idsWanted_;
  std::map<std::uint64_t, std::pair<std::string, std::string>> worldRequests_;  // -> parent, session
  std::map<std::uint64_t, std::pair<std::string, std::string>> idsRequests_;
  std::uint64_t probeId_ = 0;
  std::uint64_t runId_ = 0;
  std::uint64_t navigateId_ = 0;
  const std::string protocol_ =
      hasValue(std::getenv("VELLOC_BENCH_PROTOCOL")) ? std::getenv("VELLOC_BENCH_PROTOCOL") : "";
  const bool full_ = protocol_.rfind("velloc", 0) == 0;
  bool ready_ = false;
  bool committed_ = false;
  bool loaded_ = false;
};

}  // namespace

int main() {
  g_reportFd = static_cast<int>(envNumber("VELLOC_BENCH_REPORT_FD", -1));
  const char* startUrl = std::getenv("VELLOC_BENCH_START_URL");
  if (!hasValue(startUrl)) fail("VELLOC_BENCH_START_URL is not set");
  const std::string urlTemplate = hasValue(std::getenv("VELLOC_BENCH_URL")) ? std::getenv("VELLOC_BENCH_URL") : "";
  const long loads = envNumber("VELLOC_BENCH_LOADS", 0);
  const long pauseMs = envNumber("VELLOC_BENCH_PAUSE_MS", 0);

  // The browser server's choices, made the same way (see ChromiumEngine::start).
  const auto search = vl::iexplore::findBrowser(std::getenv("VELLOC_BROWSER"), std::getenv("PATH"));
  if (!search.command) fail("no browser executable found");
  const std::string* exe = &search.command->executable;
  const auto profile = vl::iexplore::ProfileStore::standard().create();
  if (!profile) fail(std::string("cannot create a profile directory: ") + std::strerror(errno));
  vl::iexplore::LaunchOptions launch;
  launch.executable = *exe;
  launch.profileDir = *profile;
  const bool x11 = hasValue(std::getenv("DISPLAY"));
  const bool wayland = hasValue(std::getenv("WAYLAND_DISPLAY"));
  launch.headless = !x11 && !wayland;
  launch.wayland = !x11 && wayland;
  launch.noSandbox = ::geteuid() == 0;
  launch.outlive = !launch.headless;
  launch.extraArgs = search.command->arguments;
  const auto browser = vl::iexplore::spawnBrowser(launch);
  if (!browser) fail("cannot run " + *exe + ": " + std::strerror(errno));
  vl::iexplore::ProfileStore::claim(*profile, browser->pid);
  report("browser " + std::to_string(browser->pid) + " " + *profile);

  Pipe pipe(browser->commandFd, browser->eventFd);
  Client client(pipe);
  client.attach(Clock::now() + std::chrono::seconds(20));
  client.load(startUrl, Clock::now() + std::chrono::seconds(20));
  report("start " + std::to_string(nowNs()) + " " + startUrl);
  report("cpu start " + cpuTime());
  auto mem = residentMemory();
  report("mem 0 0 0 " + std::to_string(mem.first) + " " + std::to_string(mem.second));

  if (!urlTemplate.empty() && loads > 0) {
    client.idle(std::chrono::milliseconds(pauseMs));
    client.resetCounts();
    for (long n = 1; n <= loads; ++n) {
      std::string url = urlTemplate;
      if (const std::size_t at = url.find("{n}"); at != std::string::npos) url.replace(at, 3, std::to_string(n));
      const long long begun = nowNs();
      client.load(url, Clock::now() + std::chrono::seconds(60));
      report("load " + std::to_string(n) + " " + std::to_string(begun) + " " + std::to_string(nowNs()));
    }
  }
  report("cpu end " + cpuTime());
  if (hasValue(std::getenv("VELLOC_BENCH_COUNT"))) client.printCounts(loads);
  mem = residentMemory();
  report("mem " + std::to_string(loads) + " 0 0 " + std::to_string(mem.first) + " " + std::to_string(mem.second));
  report("done");
  // The browser is left running, as Velloc leaves it (headless, it ends with us); the harness
  // ends it.
  return 0;
}
