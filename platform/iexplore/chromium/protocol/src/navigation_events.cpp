// Reading the browser's events: which frame each concerns, and what it does to the frame's
// navigation.
#include <algorithm>

#include "iexplore/upload_body.h"
#include "iexplore_chromium/navigation_tracker.h"
#include "iexplore_chromium/json_util.h"

namespace vl::iexplore {
namespace {

constexpr std::size_t kMaxWindowOpens = 32;
constexpr std::size_t kMaxNewTabUrls = 32;

bool sameDocumentType(std::string_view type) {
  return type == "sameDocument" || type == "historySameDocument";
}

bool reloadType(std::string_view type) { return type == "reload" || type == "reloadBypassingCache"; }

// The browser's own new tab page: its user interface in a tab, which nobody asked for. A tab
// usually shows it before its session can see anything; when the session does see it, it is
// still not recorded, so that a new tab's log does not depend on the timing.
bool newTabPage(std::string_view url) {
  return url.rfind("chrome://newtab", 0) == 0 || url.rfind("chrome://new-tab-page", 0) == 0;
}

// The committed document's URL: for an error page the URL that failed, with the fragment.
std::string documentUrl(const Json& frame) {
  std::string url = json::text(frame, "unreachableUrl");
  if (url.empty()) url = json::text(frame, "url") + json::text(frame, "urlFragment");
  return url;
}

}  // namespace

void NavigationTracker::onEvent(const std::string& pageTarget, const std::string& sessionId,
                                std::string_view method, const Json& params) {
  if (ended_ || topPage_.empty()) return;
  // Only a held record's deadline asks when a session last spoke, and never about the time
  // before it was held: with nothing held there is nothing to note.
  if (!order_.empty() && !sessionId.empty()) heard_[sessionId] = now_();
  if (method == "Page.windowOpen") {
    windowOpens_.push_back({json::text(params, "url"), json::text(params, "windowName")});
    if (windowOpens_.size() > kMaxWindowOpens) windowOpens_.pop_front();
    return;
  }
  if (method == "Inspector.targetCrashed") {
    sessionCrashed(sessionId);
    return;
  }
  if (method == "Runtime.bindingCalled") {
    captures_.bindingCalled(sessionId, params);
    return;
  }
  if (method == "Runtime.executionContextCreated") {
    captures_.contextCreated(sessionId, params);
    return;
  }
  if (method == "Runtime.executionContextDestroyed") {
    captures_.contextDestroyed(sessionId, params);
    return;
  }
  if (method == "Runtime.executionContextsCleared") {
    captures_.contextsCleared(sessionId);
    return;
  }
  if (method == "Network.requestWillBeSentExtraInfo") {
    lengthKnown(params);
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
    if (!introduces || !pages_.count(pageTarget)) return;
    f = &obtain(frameId, pageTarget, sessionId);
  } else if (!sessionId.empty() && method != "Page.frameDetached") {
    // A frame that moved to a process of its own is told detached by the old one.
    f->session = sessionId;
  }
  if (method == "Page.frameAttached") {
    setParent(*f, json::text(params, "parentFrameId"));
  } else if (method == "Page.frameRequestedNavigation") {
    requestedNavigation(*f, params);
  } else if (method == "Page.frameStartedNavigating") {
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

bool NavigationTracker::firstNavigation(Frame& f, const std::string& url) {
  if (f.navigatedOnce) return false;
  f.navigatedOnce = true;
  if (!f.pageMain || f.top) return false;
  // A window the page opened is named by the window.open (or target) that opened it.
  auto it = std::find_if(windowOpens_.begin(), windowOpens_.end(), [&](const WindowOpen& w) { return w.url == url; });
  if (it != windowOpens_.end()) {
    if (f.name.empty()) f.name = it->name;
    windowOpens_.erase(it);
    return false;
  }
  // A tab opened for a page's link, whose navigation the session saw start after all.
  auto tab = std::find(newTabUrls_.begin(), newTabUrls_.end(), url);
  if (tab == newTabUrls_.end()) return false;
  newTabUrls_.erase(tab);
  return true;
}

void NavigationTracker::requestedNavigation(Frame& f, const Json& params) {
  const std::string disposition = json::text(params, "disposition");
  if (disposition == "newTab" || disposition == "newWindow") {
    newTabUrls_.push_back(json::text(params, "url"));
    if (newTabUrls_.size() > kMaxNewTabUrls) newTabUrls_.pop_front();
    return;
  }
  f.requestedReason = json::text(params, "reason");
  f.requestedUrl = json::text(params, "url");
  // Reported by the renderer that asked (the frame's own, or its opener's when a form targets it).
  captures_.requested(f.session, f.id, f.requestedReason);
}

void NavigationTracker::startedNavigating(Frame& f, const Json& params) {
  const std::string type = json::text(params, "navigationType");
  if (sameDocumentType(type)) return;  // navigatedWithinDocument tells the rest
  const std::string loaderId = json::text(params, "loaderId");
  const std::string url = json::text(params, "url");
  // What the frame's submissions handed over is this navigation's, or nobody's.
  Candidates uploads = captures_.started(f.id, url);
  // The browser calls what the page asked for a reload when it goes to the same URL (a meta
  // refresh to itself): only the page's own reload, or the browser's, is one.
  const bool askedOtherwise = !f.requestedReason.empty() && f.requestedReason != "reload" && f.requestedUrl == url;
  const bool pageAsked = !f.requestedReason.empty();
  f.requestedReason.clear();
  f.requestedUrl.clear();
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
    if (f.pageMain && !pageAsked && !cur.pageAsked && !cur.announced && !cur.requestSeen && !cur.client &&
        !cur.downloadOpen) {
      // The browser going elsewhere before it asked anything of the first place: its own new
      // tab page standing in for the search engine's. Nothing was asked of that place.
      unreserve(*f.nav);
      f.nav.reset();
    } else {
      finish(f);  // replaced by this one
    }
  }
  Nav n;
  n.serial = nextSerial_++;
  n.started = true;
  n.pageAsked = pageAsked;
  n.loaderId = loaderId;
  n.url = url;
  n.uploads = std::move(uploads);
  n.reload = reloadType(type) && !askedOtherwise;
  n.history = type == "historyDifferentDocument";
  n.suppressed = n.reload || suppressedFor(f) || (f.pageMain && newTabPage(url));
  if (f.top) {
    n.announced = n.reload;  // a refresh announces nothing, but has its download
    n.loadingSeen = topLoading_;
  }
  if (firstNavigation(f, n.url)) n.pageAsked = true;
  f.nav = std::move(n);
  if (!f.nav->suppressed) {
    askName(f);
    reserve(f, *f.nav);
  }
  if (f.top) beginDownloadIfDue(*f.nav);
}

void NavigationTracker::requestWillBeSent(Frame& f, const Json& params) {
  if (!f.nav || !f.nav->started || f.nav->requestSeen || f.nav->client || f.nav->announced) return;
  Nav& n = *f.nav;
  if (json::text(params, "type") != "Document" || json::member(params, "redirectResponse")) return;
  if (json::text(params, "loaderId") != n.loaderId) return;
  const Json& request = json::objectAt(params, "request");
  n.requestSeen = true;
  const Json* entries = json::member(request, "postDataEntries");
  n.hasPostData = json::flag(request, "hasPostData") || entries || json::member(request, "postData");
  if (n.hasPostData && n.history) {
    // The history entry's request, taken from the cache only: its body goes nowhere.
    n.hasPostData = false;
    announce(f, n);
    if (f.top) beginDownloadIfDue(n);
    return;
  }
  if (n.hasPostData) n.postData = postDataBytes(request);
  n.headers = extraHeaders(json::objectAt(request, "headers"));
  if (n.hasPostData && !entries) {
    // Parts the event leaves out (files): the body is asked for before the record goes.
    n.requestId = json::text(params, "requestId");
    n.contentType = json::text(json::objectAt(request, "headers"), "Content-Type");
    n.postData = completeMultipart(n.postData, n.contentType, {});
  }
  if (n.requestId.empty() || !send_) n.uploads = {};
  announce(f, n);
  if (f.top) beginDownloadIfDue(n);
}

void NavigationTracker::navigated(Frame& f, const Json& frame) {
  setParent(f, json::text(frame, "parentId"));
  f.check.context = 0;  // a new document: its names world is made afresh
  // A new document: the frames of the old one are gone, and the browser does not always say so.
  dropDescendants(f.id);
  const Json* name = json::member(frame, "name");
  std::string newName = (name && name->is_string()) ? name->get<std::string>() : std::string();
  const std::string loaderId = json::text(frame, "loaderId");
  if (f.pageMain || newName.empty() || !send_ || !ownerMayBeLocal(f)) {
    // The commit tells the name as it is now: nothing to wait for.
    if (!f.pageMain || !newName.empty()) f.name = std::move(newName);
    if (nameDue(f) || !f.waitingForName.empty()) nameKnown(f);
  } else {
    // Perhaps its owner's id: what waits for a name, and what this commit raises, waits for it
    // to be checked.
    const bool raises = f.nav ? f.nav->started && !f.nav->announced && !f.nav->suppressed && f.nav->slot == 0
                              : !f.top && (loaderId.empty() || loaderId != f.lastLoaderId) && !suppressedFor(f);
    if (raises && !f.question) f.question = NameWait{};
    nameTold(f, kAll, newName, true);
  }
  if (f.nav && !f.nav->bodyRequest.empty()) bodyCommitted(f, f.nav->bodyRequest);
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
  n.suppressed = suppressedFor(f) || (f.pageMain && newTabPage(n.url));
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
  askName(f);
  raiseBeforeNavigate2(f, url, nullptr);
  emit(EngineEvent::Kind::DocumentComplete, f.ref, url);
}

void NavigationTracker::lifecycle(Frame& f, const Json& params) {
  // A frame's load (when lifecycle events are on); the top-level page completes when it stops
  // loading, after DownloadEnd.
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
  if (json::text(params, "reason") == "swap" || f.pageMain) return;
  finish(f);
  dropDescendants(f.id);
  forget(f.id);
}

}  // namespace vl::iexplore
