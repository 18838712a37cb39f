// The events going out, in order: one queue for every object, so that the records come out in
// the order the browser started the navigations, whichever frame or window they are of. An
// event that waits for an answer (what the engine still has to learn before it can raise it)
// keeps everything after it waiting, up to a deadline the engine sets: then it goes with what
// is known, and what follows it goes too.
//
// What an event waits for is a set of bits of the engine's own meaning; the queue only tells
// none from some. Nothing here is thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "iexplore/engine_events.h"

namespace vl::iexplore {

class HoldQueue {
 public:
  using Clock = std::chrono::steady_clock;

  struct Entry {
    std::uint64_t seq = 0;  // its place: later events have higher numbers
    EngineEvent event;      // its values may be completed while it waits
    unsigned waits = 0;     // none: it goes as soon as nothing before it waits
    Clock::time_point since;
  };

  // Takes each event as it goes out, with its place.
  using Sink = std::function<void(std::uint64_t seq, EngineEvent&& event)>;
  // When the first entry stops holding the rest, whatever it still waits for (asked only of an
  // entry that waits).
  using Deadline = std::function<Clock::time_point(const Entry& entry)>;
  // Told, after it went out, of an entry that went still waiting (by its deadline, or with
  // flushAll), with what it waited for.
  using Lapsed = std::function<void(FrameRef frame, std::uint64_t seq, unsigned waits)>;

  HoldQueue(Sink sink, Deadline deadline, Lapsed lapsed = {}, std::function<Clock::time_point()> now = &Clock::now);

  // Queues an event; one that waits for nothing, with nothing queued before it, goes at once.
  // Returns its place.
  std::uint64_t push(EngineEvent&& event, unsigned waits);
  // The entry at that place, still queued, of that object; nullptr once it has gone.
  Entry* find(std::uint64_t seq, FrameRef frame);
  // Clears some of what an entry waits for, then flush().
  void release(std::uint64_t seq, FrameRef frame, unsigned waits);
  // Drops an entry that is not to go at all, then flush().
  void erase(std::uint64_t seq);
  // Sends out the entries at the front that wait for nothing.
  void flush();
  // Sends out everything now, each with its values as they are.
  void flushAll();

  // When onTimer() is due: now when the first entry is ready, its deadline when it waits.
  std::optional<Clock::time_point> nextDeadline() const;
  // What has waited its time goes, and what is ready behind it.
  void onTimer();

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  // In order; for the engine's own bookkeeping (what it waits for, never their order).
  std::deque<Entry>& entries() { return entries_; }

 private:
  Sink sink_;
  Deadline deadline_;
  Lapsed lapsed_;
  std::function<Clock::time_point()> now_;
  std::deque<Entry> entries_;
  std::uint64_t nextSeq_ = 1;
};

}  // namespace vl::iexplore
