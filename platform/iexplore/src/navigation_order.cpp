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
  held_.push_back(Held{seq, std::move(e), waits, now_(), session});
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
  for (Held& h : all) sink_(std::move(h.event));
}

NavigationTracker::Clock::time_point NavigationTracker::deadline(const Held& h) const {
  if (!(h.waits & kName)) return h.since + holdLimit();
  // A renderer that keeps reporting is busy, not stuck: its answer is worth waiting for (it
  // may come with the frame's commit). What the page's other sessions report says nothing of
  // that renderer.
  Clock::time_point last = h.since;
  if (auto it = heard_.find(h.session); it != heard_.end()) last = std::max(last, it->second);
  return std::min(h.since + kMaxHold, last + holdLimit());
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
