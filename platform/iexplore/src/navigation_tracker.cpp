#include "iexplore/navigation_tracker.h"

#include <algorithm>
#include <vector>

#include "json_util.h"

namespace vl::iexplore {
namespace {

constexpr std::size_t kMaxWindowOpens = 32;

bool sameDocumentType(std::string_view type) {
  return type == "sameDocument" || type == "historySameDocument";
}

bool reloadType(std::string_view type) { return type == "reload" || type == "reloadBypassingCache"; }

// The committed document's URL: for an error page the URL that failed, with the fragment.
std::string documentUrl(const Json& frame) {
  std::string url = json::text(frame, "unreachableUrl");
  if (url.empty()) url = json::text(frame, "url") + json::text(frame, "urlFragment");
  return url;
}

}  // namespace

void NavigationTracker::setTopPage(const std::string& targetId) {
  if (!topPage_.empty() || targetId.empty()) return;
  topPage_ = targetId;
  Frame& f = obtain(targetId, targetId, {});
  f.top = true;
  f.pageMain = true;
  f.ref = FrameRef{0};
  f.nameKnown = true;
}

void NavigationTracker::addPopup(const std::string& targetId) {
  if (targetId.empty() || targetId == topPage_) return;
  Frame& f = obtain(targetId, targetId, {});
  f.pageMain = true;
  f.nameKnown = true;
}

NavigationTracker::Frame* NavigationTracker::find(const std::string& frameId) {
  auto it = frames_.find(frameId);
  return it == frames_.end() ? nullptr : &it->second;
}

NavigationTracker::Frame& NavigationTracker::obtain(const std::string& frameId, const std::string& pageTarget,
                                                    const std::string& sessionId) {
  auto [it, inserted] = frames_.try_emplace(frameId);
  Frame& f = it->second;
  if (inserted) {
    f.id = frameId;
    f.page = pageTarget;
    f.top = !topPage_.empty() && frameId == topPage_;
    f.pageMain = frameId == pageTarget;
    f.ref = f.top ? FrameRef{0} : FrameRef{nextRef_++};
    f.nameKnown = f.pageMain;
    f.bornInReload = !f.top && pageTarget == topPage_ && reloadRunning();
  }
  if (!sessionId.empty()) f.session = sessionId;
  return f;
}

void NavigationTracker::forget(const std::string& frameId) {
  auto it = frames_.find(frameId);
  if (it == frames_.end() || it->second.top) return;
  const FrameRef ref = it->second.ref;
  frames_.erase(it);
  emit(EngineEvent::Kind::FrameGone, ref);
}

void NavigationTracker::dropDescendants(const std::string& frameId) {
  std::vector<std::string> doomed;
  std::vector<std::string> parents = {frameId};
  while (!parents.empty()) {
    const std::string p = std::move(parents.back());
    parents.pop_back();
    for (const auto& [id, f] : frames_) {
      if (f.parent == p && id != frameId && !f.pageMain && std::find(doomed.begin(), doomed.end(), id) == doomed.end()) {
        doomed.push_back(id);
        parents.push_back(id);
      }
    }
  }
  for (const auto& id : doomed) {
    if (Frame* f = find(id)) finish(*f);
    forget(id);
  }
}

bool NavigationTracker::reloadRunning() const {
  auto it = frames_.find(topPage_);
  return it != frames_.end() && it->second.nav && it->second.nav->reload;
}

bool NavigationTracker::suppressedFor(const Frame& f) const { return f.bornInReload && reloadRunning(); }

std::size_t NavigationTracker::openNavigations() const {
  return static_cast<std::size_t>(
      std::count_if(frames_.begin(), frames_.end(), [](const auto& kv) { return kv.second.nav.has_value(); }));
}

bool NavigationTracker::downloadOpen() const {
  auto it = frames_.find(topPage_);
  return it != frames_.end() && it->second.nav && it->second.nav->downloadOpen;
}

void NavigationTracker::emit(EngineEvent::Kind kind, FrameRef frame, std::string url) {
  EngineEvent e;
  e.kind = kind;
  e.frame = frame;
  e.url = std::move(url);
  sink_(std::move(e));
}

void NavigationTracker::announce(Frame& f, Nav& n) {
  if (n.announced) return;
  n.announced = true;
  if (n.suppressed) return;
  EngineEvent e;
  e.kind = EngineEvent::Kind::BeforeNavigate2;
  e.frame = f.ref;
  e.url = n.url;
  e.postData = n.postData;
  e.hasPostData = n.hasPostData;
  e.headers = n.headers;
  if (!f.top) e.targetFrameName = f.name;
  sink_(std::move(e));
}

void NavigationTracker::beginDownloadIfDue(Nav& n) {
  if (n.announced && n.loadingSeen && !n.downloadOpen) {
    n.downloadOpen = true;
    emit(EngineEvent::Kind::DownloadBegin);
  }
}

void NavigationTracker::finish(Frame& f) {
  if (!f.nav) return;
  Nav n = std::move(*f.nav);
  f.nav.reset();
  f.lastLoaderId = n.loaderId;
  announce(f, n);
  if (f.top) {
    beginDownloadIfDue(n);
    if (n.downloadOpen) emit(EngineEvent::Kind::DownloadEnd);
  }
  if (!n.suppressed) emit(EngineEvent::Kind::DocumentComplete, f.ref, n.docUrl.empty() ? n.url : n.docUrl);
}

void NavigationTracker::onEvent(const std::string& pageTarget, const std::string& sessionId,
                                std::string_view method, const Json& params) {
  if (ended_ || topPage_.empty()) return;
  if (method == "Page.windowOpen") {
    windowOpens_.push_back({json::text(params, "url"), json::text(params, "windowName")});
    if (windowOpens_.size() > kMaxWindowOpens) windowOpens_.pop_front();
    return;
  }
  if (method == "Inspector.targetCrashed") {
    sessionCrashed(sessionId);
    return;
  }

  std::string frameId;
  if (method == "Page.frameNavigated") {
    frameId = json::text(json::objectAt(params, "frame"), "id");
  } else {
    frameId = json::text(params, "frameId");
  }
  if (frameId.empty()) return;

  // Only these may bring a frame to the tracker's knowledge; the rest concern known frames.
  const bool introduces = method == "Page.frameAttached" || method == "Page.frameStartedNavigating" ||
                          method == "Page.frameNavigated" || method == "Page.navigatedWithinDocument";
  Frame* f = find(frameId);
  if (!f) {
    if (!introduces) return;
    f = &obtain(frameId, pageTarget, sessionId);
  } else if (!sessionId.empty()) {
    f->session = sessionId;
  }
  if (method == "Page.frameAttached") {
    f->parent = json::text(params, "parentFrameId");
    return;
  }

  if (method == "Page.frameStartedNavigating") {
    startedNavigating(*f, params);
  } else if (method == "Network.requestWillBeSent") {
    requestWillBeSent(*f, params);
  } else if (method == "Page.frameNavigated") {
    navigated(*f, json::objectAt(params, "frame"));
  } else if (method == "Page.navigatedWithinDocument") {
    withinDocument(*f, params);
  } else if (method == "Page.lifecycleEvent") {
    lifecycle(*f, params);
  } else if (method == "Page.frameStartedLoading") {
    startedLoading(*f);
  } else if (method == "Page.frameStoppedLoading") {
    stoppedLoading(*f);
  } else if (method == "Page.frameDetached") {
    detached(*f, params);
  }
}

void NavigationTracker::firstNavigation(Frame& f, const std::string& url) {
  if (f.navigatedOnce) return;
  f.navigatedOnce = true;
  if (!f.pageMain || f.top) return;
  // A window the page opened is named by the window.open (or target) that opened it.
  auto it = std::find_if(windowOpens_.begin(), windowOpens_.end(), [&](const WindowOpen& w) { return w.url == url; });
  if (it != windowOpens_.end()) {
    if (f.name.empty()) f.name = it->name;
    windowOpens_.erase(it);
  }
}

void NavigationTracker::startedNavigating(Frame& f, const Json& params) {
  const std::string type = json::text(params, "navigationType");
  if (sameDocumentType(type)) return;  // navigatedWithinDocument tells the rest
  const std::string loaderId = json::text(params, "loaderId");
  if (f.top && !unstarted_.empty()) {
    // The browser starts our Navigate2 calls in the order they were made.
    const std::uint64_t serial = unstarted_.front();
    unstarted_.pop_front();
    if (f.nav && f.nav->client && f.nav->serial == serial) {
      f.nav->started = true;  // already announced
      f.nav->loaderId = loaderId;
    }
    // Otherwise an earlier one, overtaken by a later call and completed then.
    return;
  }
  if (f.nav) {
    Nav& cur = *f.nav;
    if (!loaderId.empty() && cur.loaderId == loaderId) return;
    finish(f);  // replaced by this one
  }
  Nav n;
  n.serial = nextSerial_++;
  n.started = true;
  n.loaderId = loaderId;
  n.url = json::text(params, "url");
  if (f.top) {
    n.reload = reloadType(type);
    n.suppressed = n.reload;
    n.announced = n.reload;  // a refresh announces nothing
    n.loadingSeen = topLoading_;
  } else {
    n.suppressed = suppressedFor(f);
  }
  firstNavigation(f, n.url);
  f.nav = std::move(n);
  if (f.top) beginDownloadIfDue(*f.nav);
}

void NavigationTracker::requestWillBeSent(Frame& f, const Json& params) {
  if (!f.nav || !f.nav->started || f.nav->requestSeen || f.nav->client) return;
  Nav& n = *f.nav;
  if (json::text(params, "type") != "Document" || json::member(params, "redirectResponse")) return;
  if (json::text(params, "loaderId") != n.loaderId) return;
  const Json& request = json::objectAt(params, "request");
  n.requestSeen = true;
  n.hasPostData = json::flag(request, "hasPostData") || json::member(request, "postDataEntries") ||
                  json::member(request, "postData");
  if (n.hasPostData) n.postData = postDataBytes(request);
  n.headers = extraHeaders(json::objectAt(request, "headers"));
  if (f.nameKnown) {
    announce(f, n);
    if (f.top) beginDownloadIfDue(n);
  }
}

void NavigationTracker::navigated(Frame& f, const Json& frame) {
  if (std::string parent = json::text(frame, "parentId"); !parent.empty()) f.parent = std::move(parent);
  // A new document: the frames of the old one are gone, and the browser does not always say so.
  dropDescendants(f.id);
  const Json* name = json::member(frame, "name");
  std::string newName = (name && name->is_string()) ? name->get<std::string>() : std::string();
  if (!f.pageMain || !newName.empty()) f.name = std::move(newName);
  f.nameKnown = true;
  const std::string loaderId = json::text(frame, "loaderId");
  if (f.nav) {
    Nav& n = *f.nav;
    if (!n.started) return;  // an earlier document's commit racing our own Navigate2
    if (!loaderId.empty()) n.loaderId = loaderId;
    n.docUrl = documentUrl(frame);
    announce(f, n);
    if (f.top) beginDownloadIfDue(n);
    return;
  }
  // A commit with no navigation before it: an about:blank frame. The top-level page has none
  // outside its own navigations (its first document predates the tracker).
  if (f.top || (!loaderId.empty() && loaderId == f.lastLoaderId)) return;
  Nav n;
  n.serial = nextSerial_++;
  n.started = true;
  n.loaderId = loaderId;
  n.url = n.docUrl = documentUrl(frame);
  n.suppressed = suppressedFor(f);
  firstNavigation(f, n.url);
  f.nav = std::move(n);
  announce(f, *f.nav);
}

void NavigationTracker::withinDocument(Frame& f, const Json& params) {
  const std::string url = json::text(params, "url");
  if (f.top && !unstarted_.empty()) {
    // Our own Navigate2 to a place in the current document.
    const std::uint64_t serial = unstarted_.front();
    unstarted_.pop_front();
    if (f.nav && f.nav->client && f.nav->serial == serial) {
      f.nav->started = true;
      f.nav->docUrl = url;
      finish(f);
    }
    return;
  }
  if (json::text(params, "navigationType") != "fragment" || suppressedFor(f)) return;
  EngineEvent e;
  e.kind = EngineEvent::Kind::BeforeNavigate2;
  e.frame = f.ref;
  e.url = url;
  if (!f.top) e.targetFrameName = f.name;
  sink_(std::move(e));
  emit(EngineEvent::Kind::DocumentComplete, f.ref, url);
}

void NavigationTracker::lifecycle(Frame& f, const Json& params) {
  // The top-level page completes when it stops loading, after DownloadEnd.
  if (f.top || !f.nav || json::text(params, "name") != "load") return;
  if (json::text(params, "loaderId") == f.nav->loaderId) finish(f);
}

void NavigationTracker::startedLoading(Frame& f) {
  if (!f.top) return;
  topLoading_ = true;
  if (f.nav && f.nav->started) {
    f.nav->loadingSeen = true;
    beginDownloadIfDue(*f.nav);
  }
}

void NavigationTracker::stoppedLoading(Frame& f) {
  if (f.top) topLoading_ = false;
  if (f.nav && f.nav->started) finish(f);
}

void NavigationTracker::detached(Frame& f, const Json& params) {
  // A frame moving to another renderer process is detached from the old one only.
  if (json::text(params, "reason") == "swap" || f.top) return;
  finish(f);
  forget(f.id);
}

std::uint64_t NavigationTracker::clientNavigate(const std::string& url) {
  if (ended_) return 0;
  Frame* f = find(topPage_);
  if (!f) return 0;
  finish(*f);
  Nav n;
  n.serial = nextSerial_++;
  n.client = true;
  n.url = url;
  n.loadingSeen = true;
  f->nav = std::move(n);
  unstarted_.push_back(f->nav->serial);
  announce(*f, *f->nav);
  beginDownloadIfDue(*f->nav);
  return f->nav->serial;
}

void NavigationTracker::clientNavigateReply(std::uint64_t serial, const CdpReply& reply) {
  auto ghost = std::find(unstarted_.begin(), unstarted_.end(), serial);
  // Once the browser has reported the start, its events tell the rest.
  if (ended_ || ghost == unstarted_.end()) return;
  unstarted_.erase(ghost);
  Frame* f = find(topPage_);
  if (!f || !f->nav || !f->nav->client || f->nav->serial != serial) return;
  const std::string loaderId = reply.ok ? json::text(reply.result, "loaderId") : std::string();
  f->nav->started = true;
  if (!reply.ok || loaderId.empty() || !json::text(reply.result, "errorText").empty()) {
    // Refused, or over before the browser reported anything: it ends here.
    finish(*f);
    return;
  }
  f->nav->loaderId = loaderId;
}

void NavigationTracker::pageGone(const std::string& pageTarget) {
  if (ended_) return;
  if (pageTarget == topPage_) {
    browserGone();
    return;
  }
  std::vector<std::string> ids;
  for (const auto& [id, f] : frames_)
    if (f.page == pageTarget) ids.push_back(id);
  // The window's own frame last, as its DocumentComplete would come last.
  std::stable_partition(ids.begin(), ids.end(), [&](const std::string& id) { return id != pageTarget; });
  for (const auto& id : ids) {
    if (Frame* f = find(id)) finish(*f);
    forget(id);
  }
}

void NavigationTracker::sessionCrashed(const std::string& sessionId) {
  if (ended_ || sessionId.empty()) return;
  std::vector<std::string> ids;
  for (const auto& [id, f] : frames_)
    if (f.session == sessionId && f.nav) ids.push_back(id);
  std::stable_partition(ids.begin(), ids.end(), [&](const std::string& id) { return !frames_.at(id).pageMain; });
  for (const auto& id : ids) {
    Frame& f = frames_.at(id);
    if (f.top) topLoading_ = false;
    finish(f);
  }
}

void NavigationTracker::browserGone() {
  if (ended_) return;
  std::vector<std::string> ids;
  for (const auto& [id, f] : frames_)
    if (f.nav) ids.push_back(id);
  std::stable_partition(ids.begin(), ids.end(), [&](const std::string& id) { return id != topPage_; });
  for (const auto& id : ids) finish(frames_.at(id));
  unstarted_.clear();
  ended_ = true;
  emit(EngineEvent::Kind::Quit);
}

}  // namespace vl::iexplore
