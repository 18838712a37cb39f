#include "iexplore/hold_queue.h"

#include <algorithm>
#include <utility>

namespace vl::iexplore {

HoldQueue::HoldQueue(Sink sink, Deadline deadline, Lapsed lapsed, std::function<Clock::time_point()> now)
    : sink_(std::move(sink)), deadline_(std::move(deadline)), lapsed_(std::move(lapsed)), now_(std::move(now)) {}

std::uint64_t HoldQueue::push(EngineEvent&& event, unsigned waits) {
  const std::uint64_t seq = nextSeq_++;
  if (waits == 0 && entries_.empty()) {
    sink_(seq, std::move(event));
    return seq;
  }
  entries_.push_back(Entry{seq, std::move(event), waits, now_()});
  return seq;
}

HoldQueue::Entry* HoldQueue::find(std::uint64_t seq, FrameRef frame) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), seq,
                             [](const Entry& e, std::uint64_t s) { return e.seq < s; });
  if (it == entries_.end() || it->seq != seq || it->event.frame != frame) return nullptr;
  return &*it;
}

void HoldQueue::release(std::uint64_t seq, FrameRef frame, unsigned waits) {
  if (Entry* e = find(seq, frame)) {
    e->waits &= ~waits;
    flush();
  }
}

void HoldQueue::erase(std::uint64_t seq) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.seq == seq; });
  if (it == entries_.end()) return;
  entries_.erase(it);
  flush();
}

void HoldQueue::flush() {
  while (!entries_.empty() && entries_.front().waits == 0) {
    Entry e = std::move(entries_.front());
    entries_.pop_front();
    sink_(e.seq, std::move(e.event));
  }
}

void HoldQueue::flushAll() {
  // Whatever is raised meanwhile (by the sink, or by what a lapse sets going) comes after.
  std::deque<Entry> all = std::exchange(entries_, {});
  for (Entry& e : all) {
    const unsigned waits = e.waits;
    const FrameRef frame = e.event.frame;
    sink_(e.seq, std::move(e.event));
    if (waits != 0 && lapsed_) lapsed_(frame, e.seq, waits);
  }
}

std::optional<HoldQueue::Clock::time_point> HoldQueue::nextDeadline() const {
  // What waits behind the first waits for it whatever its own deadline.
  if (entries_.empty()) return std::nullopt;
  return entries_.front().waits == 0 ? now_() : deadline_(entries_.front());
}

void HoldQueue::onTimer() {
  const auto now = now_();
  while (!entries_.empty() && (entries_.front().waits == 0 || deadline_(entries_.front()) <= now)) {
    Entry& e = entries_.front();
    const unsigned waits = e.waits;
    const FrameRef frame = e.event.frame;
    const std::uint64_t seq = e.seq;
    e.waits = 0;
    flush();
    if (waits != 0 && lapsed_) lapsed_(frame, seq, waits);
  }
}

}  // namespace vl::iexplore
