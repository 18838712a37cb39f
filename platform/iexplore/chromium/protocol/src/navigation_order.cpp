// The tracker's events going out through the hold queue (hold_queue.h): what each record
// waits for, and how long the renderer that owes its frame's name is waited for.
#include <algorithm>

#include "iexplore_chromium/navigation_tracker.h"

namespace vl::iexplore {

std::uint64_t NavigationTracker::hold(EngineEvent&& e, unsigned waits, const std::string& session) {
  const std::uint64_t seq = order_.push(std::move(e), waits);
  if (waits & kName) {
    nameHolds_[seq] = NameHold{session, requests_, std::nullopt};
    probe();
  }
  return seq;
}

void NavigationTracker::sent(std::uint64_t seq, EngineEvent&& e) {
  nameHolds_.erase(seq);
  sink_(std::move(e));
}

NavigationTracker::NameHold* NavigationTracker::nameHold(std::uint64_t seq) {
  auto it = nameHolds_.find(seq);
  return it == nameHolds_.end() ? nullptr : &it->second;
}

void NavigationTracker::lapsed(FrameRef ref, std::uint64_t seq, unsigned waits) {
  if (waits & kDetails) detailsLapsed(ref, seq);
}

NavigationTracker::Clock::time_point NavigationTracker::deadline(const HoldQueue::Entry& h) const {
  if (!(h.waits & kName)) return h.since + holdLimit();
  const Clock::time_point cap = h.since + kMaxHold;
  auto hold = nameHolds_.find(h.seq);
  // A question still in the browser's queue (behind the commands of a thousand new frames'
  // sessions) is nobody's to answer yet.
  if (hold == nameHolds_.end() || !hold->second.delivered) return cap;
  // A renderer that keeps reporting is busy, not stuck: its answer is worth waiting for (it
  // may come with the frame's commit). What the page's other sessions report says nothing of
  // that renderer.
  Clock::time_point last = *hold->second.delivered;
  if (auto it = heard_.find(hold->second.session); it != heard_.end()) last = std::max(last, it->second);
  return std::min(cap, last + holdLimit());
}

void NavigationTracker::request(const std::string& session, std::string_view method, Json params,
                                CdpDispatch::ReplyHandler onReply) {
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
  for (HoldQueue::Entry& h : order_.entries()) {
    NameHold* w = (h.waits & kName) ? nameHold(h.seq) : nullptr;
    if (w && !w->delivered && w->mark <= upTo) w->delivered = now;
  }
}

void NavigationTracker::probe() {
  if (probing_ || !send_ || ended_) return;
  const bool due = std::any_of(order_.entries().begin(), order_.entries().end(), [this](const HoldQueue::Entry& h) {
    const NameHold* w = (h.waits & kName) ? nameHold(h.seq) : nullptr;
    return w && !w->delivered && w->mark > passedOn_;
  });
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
    NameHold* h = held(f.ref.id, w.seq) ? nameHold(w.seq) : nullptr;
    if (!h || h->mark >= requests_) continue;
    h->mark = requests_;
    h->delivered.reset();
  }
  probe();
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
  nameHolds_.erase(n.slot);
  order_.erase(std::exchange(n.slot, 0));
}

}  // namespace vl::iexplore
