// The browser's targets as sessions of the engine: which are attached and set up, which are let
// go, and which page each session's frames belong to.
#include <algorithm>
#include <unordered_set>

#include "iexplore_chromium/engine.h"
#include "iexplore_chromium/upload_capture.h"
#include "iexplore_chromium/json_util.h"

namespace vl::iexplore {
namespace {

using Clock = std::chrono::steady_clock;

// Post bodies up to this size come with the request event; beyond, only what fits.
constexpr int kMaxPostDataInEvents = 64 << 20;

Json autoAttachParams() {
  return Json{{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}};
}

}  // namespace

bool ChromiumEngine::wantsEvent(std::string_view method) {
  static const std::unordered_set<std::string_view> kMethods = {
      "Target.attachedToTarget",   "Target.detachedFromTarget",   "Inspector.targetCrashed",
      "Page.frameAttached",        "Page.frameDetached",          "Page.frameStartedNavigating",
      "Page.frameNavigated",       "Page.navigatedWithinDocument", "Page.lifecycleEvent",
      "Page.frameStartedLoading",  "Page.frameStoppedLoading",    "Page.windowOpen",
      "Page.frameRequestedNavigation", "Network.requestWillBeSent", "Network.requestWillBeSentExtraInfo",
      "Runtime.bindingCalled",     "Runtime.executionContextCreated", "Runtime.executionContextDestroyed",
      "Runtime.executionContextsCleared"};
  return kMethods.count(method) != 0;
}

bool ChromiumEngine::handshake(std::chrono::milliseconds timeout) {
  askToAttach();
  return awaitReady(timeout);
}

void ChromiumEngine::askToAttach() { connection_->send("Target.setAutoAttach", autoAttachParams()); }

bool ChromiumEngine::awaitReady(std::chrono::milliseconds timeout) {
  waitFor([this] { return topReady_ || connection_->closed(); }, timeout);
  return topReady_ && topAlive_ && !connection_->closed();
}

void ChromiumEngine::onEvent(const CdpEvent& event) {
  if (event.method == "Target.attachedToTarget") {
    attached(event);
    return;
  }
  if (event.method == "Target.detachedFromTarget") {
    detached(event);
    return;
  }
  if (event.sessionId.empty()) return;
  auto it = sessions_.find(event.sessionId);
  if (it == sessions_.end()) return;
  tracker_.onEvent(it->second.page, event.sessionId, event.method, event.params);
}

void ChromiumEngine::attached(const CdpEvent& event) {
  const std::string sessionId = json::text(event.params, "sessionId");
  const Json& info = json::objectAt(event.params, "targetInfo");
  const std::string targetId = json::text(info, "targetId");
  const std::string type = json::text(info, "type");
  const std::string opener = json::text(info, "openerId");
  if (sessionId.empty() || targetId.empty() || sessions_.count(sessionId)) return;

  std::string page;
  if (type == "page" && !tracker_.ended() && isWindow(info)) {
    if (tracker_.topPage().empty()) {
      if (opener.empty()) {
        tracker_.setTopPage(targetId);
        topSession_ = sessionId;
        topAlive_ = true;
        timings_.toPageTarget = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - spawnedAt_);
        page = targetId;
      }
    } else {
      // Every other tab and window: one the page opened, or one the user did.
      tracker_.addPage(targetId, !opener.empty());
      page = targetId;
    }
  } else if (type == "iframe") {
    if (auto parent = sessions_.find(event.sessionId); parent != sessions_.end()) page = parent->second.page;
  }
  if (page.empty()) {
    // Not ours (workers, the browser's own UI, its developer tools): let it run, and go.
    if (json::flag(event.params, "waitingForDebugger")) connection_->send("Runtime.runIfWaitingForDebugger", Json::object(), sessionId);
    connection_->send("Target.detachFromTarget", Json{{"sessionId", sessionId}}, event.sessionId);
    return;
  }
  sessions_[sessionId] = Session{targetId, type, page};
  setUpSession(sessionId, type == "page" ? targetId : std::string());
}

bool ChromiumEngine::isWindow(const Json& targetInfo) {
  // A page being prerendered is no window (yet), nor is a developer tools window a page's.
  const std::string url = json::text(targetInfo, "url");
  return json::text(targetInfo, "subtype").empty() && url.rfind("devtools://", 0) != 0;
}

void ChromiumEngine::setUpSession(const std::string& sessionId, const std::string& pageTarget) {
  // Everything is enabled before the target runs, so its first navigation is seen whole.
  // Lifecycle events stay off: a frame's frameStoppedLoading completes it as well, and a page
  // of a hundred frames would bring a thousand of them per load, slowing the browser itself.
  connection_->send("Page.enable", Json::object(), sessionId);
  connection_->send("Network.enable", Json{{"maxPostDataSize", kMaxPostDataInEvents}}, sessionId);
  // What a form's submission hands over of its files (upload_capture.h); the binding's calls are
  // Runtime events, and the execution contexts' tell which frame called.
  connection_->send("Runtime.enable", Json::object(), sessionId);
  connection_->send("Runtime.addBinding",
                    Json{{"name", UploadCapture::kBinding}, {"executionContextName", UploadCapture::kWorld}},
                    sessionId);
  connection_->send("Page.addScriptToEvaluateOnNewDocument",
                    Json{{"source", UploadCapture::script()}, {"worldName", UploadCapture::kWorld},
                         {"runImmediately", true}},
                    sessionId);
  connection_->send("Target.setAutoAttach", autoAttachParams(), sessionId);
  CdpConnection::ReplyHandler ready;
  if (!pageTarget.empty()) {
    ready = [this, pageTarget](const CdpReply&) {
      if (pageTarget == tracker_.topPage()) topReady_ = true;
      tracker_.pageReady(pageTarget);
    };
  }
  connection_->send("Runtime.runIfWaitingForDebugger", Json::object(), sessionId, std::move(ready));
}

void ChromiumEngine::detached(const CdpEvent& event) {
  const std::string sessionId = json::text(event.params, "sessionId");
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) return;
  const Session gone = std::move(it->second);
  sessions_.erase(it);
  tracker_.sessionGone(sessionId);
  if (gone.type != "page") return;
  // The page's frames in other processes go with it.
  for (auto s = sessions_.begin(); s != sessions_.end();) {
    if (s->second.page != gone.targetId) {
      ++s;
      continue;
    }
    tracker_.sessionGone(s->first);
    s = sessions_.erase(s);
  }
  if (sessionId == topSession_) topAlive_ = false;
  tracker_.pageGone(gone.targetId);
}

bool ChromiumEngine::windowExists() const {
  return !tracker_.ended() && !connection_->closed() && tracker_.pagesOpen() > 0;
}

std::string ChromiumEngine::windowTarget() const {
  if (topAlive_) return tracker_.topPage();
  for (const auto& [id, s] : sessions_)
    if (s.type == "page") return s.targetId;
  return {};
}

std::string ChromiumEngine::sessionOf(const std::string& pageTarget) const {
  for (const auto& [id, s] : sessions_)
    if (s.type == "page" && s.targetId == pageTarget) return id;
  return {};
}

std::vector<std::string> ChromiumEngine::pages() const {
  std::vector<std::string> out;
  if (topAlive_) out.push_back(tracker_.topPage());
  for (const auto& [id, s] : sessions_)
    if (s.type == "page" && s.targetId != tracker_.topPage()) out.push_back(s.targetId);
  return out;
}

}  // namespace vl::iexplore
