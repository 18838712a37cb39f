// The order events go out in: each waits behind every event before it, an event that waits
// holds the rest until it is released or its deadline passes.
#include "iexplore/hold_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vl::iexplore {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

constexpr unsigned kAnswer = 1;
constexpr unsigned kOther = 2;

class HoldQueueTest : public ::testing::Test {
 protected:
  HoldQueueTest()
      : q_([this](std::uint64_t seq, EngineEvent&& e) { out_.push_back(std::to_string(seq) + " " + e.url); },
           [this](const HoldQueue::Entry& e) { return e.since + ((e.waits & kAnswer) ? 5s : 1s); },
           [this](FrameRef frame, std::uint64_t seq, unsigned waits) {
             lapsed_.push_back(std::to_string(seq) + " of f" + std::to_string(frame.id) + " waited " +
                               std::to_string(waits));
             if (pushOnLapse_) q_.push(event("after the lapse"), 0);
           },
           [this] { return now_; }) {}

  static EngineEvent event(const std::string& url, std::uint64_t frame = 0) {
    EngineEvent e;
    e.kind = EngineEvent::Kind::BeforeNavigate2;
    e.frame = FrameRef{frame};
    e.url = url;
    return e;
  }

  HoldQueue::Clock::time_point now_{};
  HoldQueue q_;
  std::vector<std::string> out_;
  std::vector<std::string> lapsed_;
  bool pushOnLapse_ = false;
};

TEST_F(HoldQueueTest, AWaitingEventHoldsEveryEventAfterIt) {
  q_.push(event("a"), 0);
  EXPECT_THAT(out_, ElementsAre("1 a"));  // nothing before it: out at once
  const std::uint64_t b = q_.push(event("b", 7), kAnswer | kOther);
  q_.push(event("c"), 0);
  const std::uint64_t d = q_.push(event("d", 8), kOther);
  q_.push(event("e"), 0);
  EXPECT_THAT(out_, ElementsAre("1 a"));
  EXPECT_EQ(q_.size(), 4u);

  // Its values are completed while it waits; only its own object finds it.
  ASSERT_NE(q_.find(b, FrameRef{7}), nullptr);
  EXPECT_EQ(q_.find(b, FrameRef{8}), nullptr);
  q_.find(b, FrameRef{7})->event.url = "b2";

  q_.release(b, FrameRef{7}, kAnswer);
  EXPECT_THAT(out_, ElementsAre("1 a"));  // it still waits for the other
  q_.release(d, FrameRef{8}, kOther);     // a later one released first goes in its turn
  EXPECT_THAT(out_, ElementsAre("1 a"));
  q_.release(b, FrameRef{7}, kOther);
  EXPECT_THAT(out_, ElementsAre("1 a", "2 b2", "3 c", "4 d", "5 e"));
  EXPECT_TRUE(q_.empty());
  EXPECT_EQ(q_.find(b, FrameRef{7}), nullptr);  // gone
  EXPECT_THAT(lapsed_, IsEmpty());
}

TEST_F(HoldQueueTest, TheFirstEventsDeadlineLetsItAndWhatIsReadyBehindItGo) {
  EXPECT_EQ(q_.nextDeadline(), std::nullopt);
  q_.push(event("a", 1), kOther);  // deadline 1 s after
  now_ += 500ms;
  q_.push(event("b", 2), kAnswer);  // deadline 5.5 s
  q_.push(event("c"), 0);
  EXPECT_EQ(q_.nextDeadline(), HoldQueue::Clock::time_point{} + 1s);
  now_ += 499ms;
  q_.onTimer();
  EXPECT_THAT(out_, IsEmpty());
  now_ += 1ms;
  q_.onTimer();
  // What waits behind the first waits for it, whatever its own deadline; then its own counts.
  EXPECT_THAT(out_, ElementsAre("1 a"));
  EXPECT_THAT(lapsed_, ElementsAre("1 of f1 waited 2"));
  EXPECT_EQ(q_.nextDeadline(), HoldQueue::Clock::time_point{} + 5500ms);
  q_.release(2, FrameRef{2}, kAnswer);
  EXPECT_THAT(out_, ElementsAre("1 a", "2 b", "3 c"));
  EXPECT_THAT(lapsed_, ElementsAre("1 of f1 waited 2"));  // released in time: no lapse
  EXPECT_EQ(q_.nextDeadline(), std::nullopt);
}

TEST_F(HoldQueueTest, FlushAllSendsEverythingInOrderAndWhatALapseRaisesGoesRightAfterIt) {
  pushOnLapse_ = true;
  q_.push(event("a", 1), kAnswer);
  q_.push(event("b"), 0);
  q_.push(event("c", 3), kOther);
  q_.flushAll();
  EXPECT_THAT(out_, ElementsAre("1 a", "4 after the lapse", "2 b", "3 c", "5 after the lapse"));
  EXPECT_THAT(lapsed_, ElementsAre("1 of f1 waited 1", "3 of f3 waited 2"));
  EXPECT_TRUE(q_.empty());
}

TEST_F(HoldQueueTest, AnErasedEventNeverGoesAndNoLongerHoldsTheRest) {
  const std::uint64_t a = q_.push(event("a", 1), kAnswer);
  q_.push(event("b"), 0);
  q_.erase(a);
  EXPECT_THAT(out_, ElementsAre("2 b"));
  q_.erase(a);  // gone already: nothing
  q_.release(a, FrameRef{1}, kAnswer);
  EXPECT_THAT(out_, ElementsAre("2 b"));
  EXPECT_THAT(lapsed_, IsEmpty());
}

}  // namespace
}  // namespace vl::iexplore
