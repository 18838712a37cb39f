#include "iexplore/navigation_tracker.h"

#include <algorithm>
#include <vector>

#include "iexplore/upload_body.h"
#include "json_util.h"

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

NavigationTracker::NavigationTracker(Sink sink, Send send, std::function<Clock::time_point()> now)
    : sink_(std::move(sink)), send_(std::move(send)), now_(std::move(now)) {}

void NavigationTracker::setTopPage(const std::string& targetId) {
  if (!topPage_.empty() || targetId.empty()) return;
  topPage_ = targetId;
  pages_[targetId] = Page{false, true};
  Frame& f = obtain(targetId, targetId, {});
  f.top = true;
  f.pageMain = true;
  f.ref = FrameRef{0};
}

void NavigationTracker::addPage(const std::string& targetId, bool openedByPage) {
  if (ended_ || targetId.empty() || targetId == topPage_ || pages_.count(targetId)) return;
  pages_[targetId] = Page{openedByPage, false};
  Frame& f = obtain(targetId, targetId, {});
  f.pageMain = true;
}

void NavigationTracker::pageReady(const std::string& targetId) {
  auto page = pages_.find(targetId);
  Frame* f = find(targetId);
  if (ended_ || page == pages_.end() || page->second.ready || !f) return;
  page->second.ready = true;
  // A window a page opens navigates once its session runs; a tab the browser opens (the user's,
  // or for a middle click) may have sent its request already, or even loaded.
  if (page->second.openedByPage) return;
  if (f->nav) {
    // The navigation a page asked for in it (a middle click), its request gone unseen. (The
    // browser's own first navigation is left to the rules: its new tab page may replace it.)
    if (f->nav->started && !f->nav->announced && f->nav->pageAsked) announce(*f, *f->nav);
    return;
  }
  if (f->navigatedOnce || newTabUrls_.empty()) return;
  // A tab the browser opened for a page's link (a middle click) and navigated at once.
  Nav n;
  n.serial = nextSerial_++;
  n.started = true;
  n.url = newTabUrls_.front();
  n.pageAsked = true;
  newTabUrls_.pop_front();
  f->navigatedOnce = true;
  f->nav = std::move(n);
  announce(*f, *f->nav);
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
  }
  if (!sessionId.empty()) f.session = sessionId;
  return f;
}

void NavigationTracker::setParent(Frame& f, const std::string& parent) {
  if (parent.empty() || parent == f.id || f.pageMain) return;
  const bool first = f.parent.empty();
  f.parent = parent;
  // A frame made by a document that a reload is bringing raises nothing while the reload runs.
  if (first && !f.navigatedOnce) f.bornInReload = inReload(f);
}

void NavigationTracker::forget(const std::string& frameId) {
  auto it = frames_.find(frameId);
  if (it == frames_.end() || it->second.top) return;
  if (nameDue(it->second) || !it->second.waitingForName.empty()) nameKnown(it->second);
  const FrameRef ref = it->second.ref;
  captures_.frameGone(frameId);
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

bool NavigationTracker::inReload(const Frame& f) const {
  std::string p = f.parent;
  for (int depth = 0; !p.empty() && depth < kMaxFrameDepth; ++depth) {
    auto it = frames_.find(p);
    if (it == frames_.end()) return false;
    if (it->second.nav && it->second.nav->reload) return true;
    p = it->second.parent;
  }
  return false;
}

bool NavigationTracker::suppressedFor(const Frame& f) const { return f.bornInReload && inReload(f); }

bool NavigationTracker::topOpen() const { return !topPage_.empty() && !topClosed_ && !ended_; }

std::size_t NavigationTracker::openNavigations() const {
  return static_cast<std::size_t>(
      std::count_if(frames_.begin(), frames_.end(), [](const auto& kv) { return kv.second.nav.has_value(); }));
}

bool NavigationTracker::downloadOpen() const {
  auto it = frames_.find(topPage_);
  return it != frames_.end() && it->second.nav && it->second.nav->downloadOpen;
}

void NavigationTracker::raiseBeforeNavigate2(Frame& f, const std::string& url, Nav* n) {
  const bool body = n && !n->requestId.empty() && send_;
  if (n && n->slot != 0) {
    // Its place was kept from its start (its name waited for meanwhile): the details go in.
    Held* h = held(f.ref.id, n->slot);
    if (!h) return;  // gone out already with what the start told
    h->event.url = url;
    h->event.postData = n->postData;
    h->event.hasPostData = n->hasPostData;
    h->event.headers = n->headers;
    h->waits &= ~kDetails;
    if (body) {
      h->waits |= kBody;
      askBody(f, *n, n->slot);
    }
    flush();
    return;
  }
  EngineEvent e;
  e.kind = EngineEvent::Kind::BeforeNavigate2;
  e.frame = f.ref;
  e.url = url;
  if (n) {
    e.postData = n->postData;
    e.hasPostData = n->hasPostData;
    e.headers = n->headers;
  }
  if (!f.top) e.targetFrameName = f.name;
  const bool name = nameDue(f);
  const std::uint64_t seq = hold(std::move(e), (name ? unsigned{kName} : 0u) | (body ? unsigned{kBody} : 0u), owingSession(f));
  if (name) waitForName(f, seq);
  if (body) askBody(f, *n, seq);
}

void NavigationTracker::announce(Frame& f, Nav& n) {
  if (n.announced) return;
  n.announced = true;
  if (n.suppressed) return;
  raiseBeforeNavigate2(f, n.url, &n);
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
  if (!n.bodyRequest.empty()) bodyEnded(n.bodyRequest);
  if (f.top) {
    beginDownloadIfDue(n);
    if (n.downloadOpen) emit(EngineEvent::Kind::DownloadEnd);
  }
  if (!n.suppressed) emit(EngineEvent::Kind::DocumentComplete, f.ref, n.docUrl.empty() ? n.url : n.docUrl);
}

// --- bodies

namespace {

// The Content-Length among a request's headers as sent.
std::optional<std::uint64_t> contentLength(const Json& headers) {
  if (!headers.is_object()) return std::nullopt;
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (it.key().size() != 14 || !startsWithIgnoreCase(it.key(), "Content-Length") || !it.value().is_string()) continue;
    const std::string& v = it.value().get_ref<const std::string&>();
    if (v.empty() || v.size() > 18) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
  }
  return std::nullopt;
}

constexpr std::size_t kMaxEarlyLengths = 32;

}  // namespace

void NavigationTracker::askBody(Frame& f, Nav& n, std::uint64_t seq) {
  const std::string requestId = std::move(n.requestId);
  n.requestId.clear();
  n.bodyRequest = requestId;
  for (auto it = bodies_.begin(); it != bodies_.end();)
    it = held(it->second.object, it->second.seq) ? std::next(it) : bodies_.erase(it);
  Body& b = bodies_[requestId];
  b = Body{};
  b.object = f.ref.id;
  b.seq = seq;
  b.frame = f.id;
  b.contentType = n.contentType;
  b.uploads = std::move(n.uploads);
  n.uploads = {};
  auto early = std::find_if(lengths_.begin(), lengths_.end(), [&](const auto& l) { return l.first == requestId; });
  if (early != lengths_.end()) {
    b.contentLength = early->second;
    lengths_.erase(early);
  }
  askForBody(b, f.session, requestId);
}

void NavigationTracker::askForBody(Body& b, const std::string& session, const std::string& requestId) {
  b.askedIn = session;
  ++b.asking;
  send_(session, "Network.getRequestPostData", Json{{"requestId", requestId}},
        [this, requestId](const CdpReply& r) { bodyAnswered(requestId, r); });
}

// A frame's renderer knows the body of its navigation's request only once the document has
// committed, and in the renderer it has committed in (a frame that moved between processes
// leaves the first question unanswered): asked again there, once.
void NavigationTracker::askAgain(const Frame& f, Body& b, const std::string& requestId) {
  b.again = false;
  b.retried = true;
  askForBody(b, f.session, requestId);
}

void NavigationTracker::bodyCommitted(const Frame& f, const std::string& requestId) {
  auto it = bodies_.find(requestId);
  if (it == bodies_.end()) return;
  Body& b = it->second;
  b.committed = true;
  if (!b.reported && !b.retried && (b.again || f.session != b.askedIn)) askAgain(f, b, requestId);
}

void NavigationTracker::bodyAnswered(const std::string& requestId, const CdpReply& reply) {
  if (ended_) return;
  auto it = bodies_.find(requestId);
  if (it == bodies_.end()) return;
  Body& b = it->second;
  --b.asking;
  if (reply.ok) {
    if (!b.reported) {
      std::string body = json::text(reply.result, "postData");
      if (json::flag(reply.result, "base64Encoded")) body = decodeBase64(body).value_or(std::string());
      b.reported = std::move(body);
    }
    settleBody(requestId);
    return;
  }
  if (b.reported || b.asking > 0) return;  // answered, or still to be
  if (const Frame* f = find(b.frame); f && !f->top && !b.retried && !b.ended) {
    if (b.committed) {
      askAgain(*f, b, requestId);
    } else {
      b.again = true;
    }
    return;
  }
  // Nothing more to be had: the record keeps what the request event had.
  const std::uint64_t object = b.object, seq = b.seq;
  bodies_.erase(it);
  release(object, seq, kBody);
}

void NavigationTracker::lengthKnown(const Json& params) {
  const std::string requestId = json::text(params, "requestId");
  const std::optional<std::uint64_t> length = contentLength(json::objectAt(params, "headers"));
  if (requestId.empty() || !length) return;
  auto it = bodies_.find(requestId);
  if (it == bodies_.end()) {
    // Told before the request event (the two come in either order).
    lengths_.emplace_back(requestId, *length);
    if (lengths_.size() > kMaxEarlyLengths) lengths_.pop_front();
    return;
  }
  if (!it->second.contentLength) it->second.contentLength = length;  // a redirect's hops tell it again
  settleBody(requestId);
}

void NavigationTracker::bodyEnded(const std::string& requestId) {
  // The navigation is over: no Content-Length is to come, nor a commit to ask again after.
  auto it = bodies_.find(requestId);
  if (it == bodies_.end()) return;
  Body& b = it->second;
  b.ended = true;
  if (!b.reported && b.asking == 0) {
    const std::uint64_t object = b.object, seq = b.seq;
    bodies_.erase(it);
    release(object, seq, kBody);
    return;
  }
  settleBody(requestId);
}

void NavigationTracker::settleBody(const std::string& requestId) {
  auto it = bodies_.find(requestId);
  if (it == bodies_.end() || !it->second.reported) return;
  Body& b = it->second;
  Held* h = held(b.object, b.seq);
  if (!h) {
    bodies_.erase(it);
    return;
  }
  // Until the request's Content-Length is known the record would go with the body up to its
  // first missing file; with it, the files that fit are put in.
  const bool waiting = !b.contentLength && !b.ended && missesFiles(*b.reported, b.contentType);
  h->event.postData = waiting ? completeMultipart(*b.reported, b.contentType, {})
                              : completeUpload(ReportedBody{*b.reported, b.contentType, b.contentLength}, b.uploads);
  if (waiting) return;
  const std::uint64_t object = b.object, seq = b.seq;
  bodies_.erase(it);
  release(object, seq, kBody);
}

// --- the browser's events

void NavigationTracker::onEvent(const std::string& pageTarget, const std::string& sessionId,
                                std::string_view method, const Json& params) {
  if (ended_ || topPage_.empty()) return;
  // Only a held record's deadline asks when a session last spoke, and never about the time
  // before it was held: with nothing held there is nothing to note.
  if (!held_.empty() && !sessionId.empty()) heard_[sessionId] = now_();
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

// --- the client's navigations

std::uint64_t NavigationTracker::clientNavigate(const std::string& url) {
  if (ended_ || !topOpen()) return 0;
  Frame* f = find(topPage_);
  if (!f) return 0;
  // Raised before the call returns: nothing may wait before it.
  flushAll();
  finish(*f);
  flushAll();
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

// --- pages, sessions and the browser going

void NavigationTracker::pageGone(const std::string& pageTarget) {
  if (ended_ || !pages_.count(pageTarget)) return;
  std::vector<std::string> ids;
  for (const auto& [id, f] : frames_)
    if (f.page == pageTarget) ids.push_back(id);
  // The window's own frame last, as its DocumentComplete would come last.
  std::stable_partition(ids.begin(), ids.end(), [&](const std::string& id) { return id != pageTarget; });
  for (const auto& id : ids) {
    if (Frame* f = find(id)) {
      if (f->top) topLoading_ = false;
      finish(*f);
    }
    forget(id);
  }
  pages_.erase(pageTarget);
  if (pageTarget == topPage_) {
    topClosed_ = true;
    unstarted_.clear();
  }
  if (pages_.empty()) browserGone();
}

void NavigationTracker::sessionCrashed(const std::string& sessionId) {
  if (ended_ || sessionId.empty()) return;
  sessionGone(sessionId);  // it answers nothing any more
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
  flushAll();
  emit(EngineEvent::Kind::Quit);
  ended_ = true;
  names_.clear();
  heard_.clear();
  captures_.clear();
  bodies_.clear();
  lengths_.clear();
}

}  // namespace vl::iexplore
