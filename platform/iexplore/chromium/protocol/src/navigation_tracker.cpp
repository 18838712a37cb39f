// The tracker's registry of pages and frames, the records it raises for their navigations, the
// client's own navigations, and pages, sessions and the browser going.
#include "iexplore_chromium/navigation_tracker.h"

#include <algorithm>
#include <vector>

#include "iexplore_chromium/json_util.h"

namespace vl::iexplore {

NavigationTracker::NavigationTracker(Sink sink, Send send, std::function<Clock::time_point()> now)
    : sink_(std::move(sink)),
      send_(std::move(send)),
      now_(std::move(now)),
      order_([this](std::uint64_t seq, EngineEvent&& e) { sent(seq, std::move(e)); },
             [this](const Held& h) { return deadline(h); },
             [this](FrameRef ref, std::uint64_t seq, unsigned waits) { lapsed(ref, seq, waits); }, now_) {}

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
