// The events going out, in order: one queue for every object, so that the records come out in
// the order the browser started the navigations, whichever frame, window or session they are
// of. A record that waits for an answer (its name, its body, its request) keeps everything
// after it waiting, for a bounded time.
#include <algorithm>

#include "iexplore/navigation_tracker.h"

namespace vl::iexplore {

std::uint64_t NavigationTracker::hold(EngineEvent&& e, unsigned waits, const std::string& session) {
  const std::uint64_t seq = nextSeq_++;
  if (waits == 0 && held_.empty()) {
    sink_(std::move(e));
    return seq;
  }
  held_.push_back(Held{seq, std::move(e), waits, now_(), session, requests_, std::nullopt});
  if (waits & kName) probe();
  return seq;
}

NavigationTracker::Held* NavigationTracker::held(std::uint64_t object, std::uint64_t seq) {
  auto it = std::lower_bound(held_.begin(), held_.end(), seq,
                             [](const Held& h, std::uint64_t s) { return h.seq < s; });
  if (it == held_.end() || it->seq != seq || it->event.frame.id != object) return nullptr;
  return &*it;
}

void NavigationTracker::release(std::uint64_t object, std::uint64_t seq, unsigned waits) {
  if (Held* h = held(object, seq)) {
    h->waits &= ~waits;
    flush();
  }
}

void NavigationTracker::flush(std::uint64_t) {
  while (!held_.empty() && held_.front().waits == 0) {
    EngineEvent e = std::move(held_.front().event);
    held_.pop_front();
    sink_(std::move(e));
  }
}

void NavigationTracker::flushAll() {
  std::deque<Held> all = std::exchange(held_, {});
  for (Held& h : all) {
    const bool lapsed = (h.waits & kDetails) != 0;
    const FrameRef ref = h.event.frame;
    sink_(std::move(h.event));
    if (lapsed) detailsLapsed(ref, h.seq);
  }
}

NavigationTracker::Clock::time_point NavigationTracker::deadline(const Held& h) const {
  if (!(h.waits & kName)) return h.since + holdLimit();
  const Clock::time_point cap = h.since + kMaxHold;
  // A question still in the browser's queue (behind the commands of a thousand new frames'
  // sessions) is nobody's to answer yet.
  if (!h.delivered) return cap;
  // A renderer that keeps reporting is busy, not stuck: its answer is worth waiting for (it
  // may come with the frame's commit). What the page's other sessions report says nothing of
  // that renderer.
  Clock::time_point last = *h.delivered;
  if (auto it = heard_.find(h.session); it != heard_.end()) last = std::max(last, it->second);
  return std::min(cap, last + holdLimit());
}

void NavigationTracker::request(const std::string& session, std::string_view method, Json params,
                                CdpConnection::ReplyHandler onReply) {
  const std::uint64_t n = ++requests_;
  send_(session, method, std::move(params), [this, n, onReply = std::move(onReply)](const CdpReply& r) {
    if (!ended_ && r.ok) passedOn(n);
    onReply(r);
  });
}

void NavigationTracker::passedOn(std::uint64_t upTo) {
  if (upTo <= passedOn_) return;
  passedOn_ = upTo;
  const auto now = now_();
  for (Held& h : held_)
    if ((h.waits & kName) && !h.delivered && h.mark <= upTo) h.delivered = now;
}

void NavigationTracker::probe() {
  if (probing_ || !send_ || ended_) return;
  const bool due = std::any_of(held_.begin(), held_.end(),
                               [this](const Held& h) { return (h.waits & kName) && !h.delivered && h.mark > passedOn_; });
  if (!due) return;
  probing_ = true;
  const std::uint64_t n = ++requests_;
  send_({}, "Browser.getVersion", Json::object(), [this, n](const CdpReply& r) {
    probing_ = false;
    // A connection that has ended answers at once, and would be asked again and again.
    if (ended_ || !r.ok) return;
    passedOn(n);
    probe();
  });
}

void NavigationTracker::reasked(Frame& f) {
  for (const NameWait& w : f.waitingForName) {
    Held* h = held(f.ref.id, w.seq);
    if (!h || h->mark >= requests_) continue;
    h->mark = requests_;
    h->delivered.reset();
  }
  probe();
}

std::optional<NavigationTracker::Clock::time_point> NavigationTracker::nextDeadline() const {
  // What waits behind the first waits for it whatever its own deadline.
  if (held_.empty()) return std::nullopt;
  return held_.front().waits == 0 ? now_() : deadline(held_.front());
}

void NavigationTracker::onTimer() {
  // What has waited its time goes with the values known now.
  const auto now = now_();
  while (!held_.empty() && (held_.front().waits == 0 || deadline(held_.front()) <= now)) {
    Held& h = held_.front();
    const bool lapsed = (h.waits & kDetails) != 0;
    const FrameRef ref = h.event.frame;
    const std::uint64_t seq = h.seq;
    h.waits = 0;
    flush();
    if (lapsed) detailsLapsed(ref, seq);
  }
}

void NavigationTracker::detailsLapsed(FrameRef ref, std::uint64_t seq) {
  // Its record went with what the start told: the navigation is announced all the same.
  for (auto& [id, f] : frames_) {
    if (f.ref != ref || !f.nav || f.nav->slot != seq) continue;
    f.nav->announced = true;
    if (f.top) beginDownloadIfDue(*f.nav);
    return;
  }
}

void NavigationTracker::emit(EngineEvent::Kind kind, FrameRef frame, std::string url) {
  EngineEvent e;
  e.kind = kind;
  e.frame = frame;
  e.url = std::move(url);
  hold(std::move(e), 0, {});
}

void NavigationTracker::reserve(Frame& f, Nav& n) {
  if (n.slot != 0 || n.announced || n.suppressed) return;
  // Should its request never come, the record goes with what the start told.
  EngineEvent e;
  e.kind = EngineEvent::Kind::BeforeNavigate2;
  e.frame = f.ref;
  e.url = n.url;
  if (!f.top) e.targetFrameName = f.name;
  const bool name = nameDue(f);
  n.slot = hold(std::move(e), kDetails | (name ? unsigned{kName} : 0u), owingSession(f));
  if (name) waitForName(f, n.slot);
}

void NavigationTracker::unreserve(Nav& n) {
  if (n.slot == 0) return;
  auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.seq == n.slot; });
  n.slot = 0;
  if (it == held_.end()) return;
  held_.erase(it);
  flush();
}

}  // namespace vl::iexplore
