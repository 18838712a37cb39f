#include "ui/headless.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "user/input.h"
#include "user/loop.h"
#include "user/winuser.h"

namespace vl::ui {
namespace {

TEST(VirtualClock, OnlyMovesForward) {
  VirtualClock c;
  c.advanceTo(Millis(100));
  c.advanceTo(Millis(50));
  EXPECT_EQ(c.now(), Millis(100));
  c.advance(Millis(5));
  EXPECT_EQ(c.now(), Millis(105));
}

class Headless : public ::testing::Test {
 protected:
  HeadlessSession session;
};

TEST_F(Headless, ActionsRunInTimeOrderTiesInTheOrderScheduled) {
  std::vector<int> order;
  session->after(Millis(20), [&] { order.push_back(3); });
  session->after(Millis(10), [&] { order.push_back(1); });
  session->after(Millis(10), [&] { order.push_back(2); });
  Millis start = session->now();
  session.runUntil([&] { return order.size() == 3; });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(session->now() - start, Millis(20));
  EXPECT_EQ(session->pendingActions(), 0u);
}

TEST_F(Headless, ActionsMayScheduleActions) {
  int n = 0;
  std::function<void()> again = [&] {
    if (++n < 5) session->after(Millis(100), again);
  };
  session->after(Millis(100), again);
  Millis start = session->now();
  session.runUntil([&] { return n == 5; });
  EXPECT_EQ(session->now() - start, Millis(500));
}

TEST_F(Headless, TheClockJumpsToTheNextDeadlineAtOnce) {
  // A modal loop with a one-second timer: an hour of virtual time runs without delay.
  HWND h = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  static int ticks = 0;
  ticks = 0;
  SetTimer(h, 1, 1000, [](HWND, UINT, UINT_PTR, DWORD) { ++ticks; });
  session.runFor(Millis(3600 * 1000));
  EXPECT_EQ(ticks, 3600);
}

TEST_F(Headless, AStalledLoopCallsTheStallHandler) {
  int stalls = 0;
  session->setStallHandler([&] {
    ++stalls;
    PostMessageA(nullptr, WM_USER, 0, 0);  // something to wake the loop
  });
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  EXPECT_EQ(stalls, 1);
}

TEST_F(Headless, AStallWithWatchedFdsWaitsForThemInRealTime) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  bool served = false;
  vl::user::watchFd(fds[0], [&] {
    char c;
    served = ::read(fds[0], &c, 1) == 1;
    PostQuitMessage(0);
  });
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  MSG m;
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_TRUE(served);
  vl::user::unwatchFd(fds[0]);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(HeadlessRealClock, TimersFireOnTheSystemClock) {
  HeadlessSession session(HeadlessBackend::ClockMode::Real);
  HWND h = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  static int ticks = 0;
  ticks = 0;
  SetTimer(h, 1, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++ticks; });
  EXPECT_TRUE(session.runUntil([] { return ticks >= 2; }, Millis(5000)));
  int fired = 0;
  session->after(Millis(5), [&] { ++fired; });
  EXPECT_TRUE(session.runUntil([&] { return fired == 1; }, Millis(5000)));
}

TEST_F(Headless, RecordsWhatTheWindowSystemReports) {
  HWND h = CreateWindowExA(0, "Static", "a", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  SetWindowTextA(h, "b");
  using Kind = HeadlessBackend::Event::Kind;
  bool created = false, text = false, active = false;
  for (const auto& e : session->events()) {
    created |= e.kind == Kind::Created && e.hwnd == h;
    text |= e.kind == Kind::Changed && e.hwnd == h && (e.changes & vl::user::kChangeText);
    active |= e.kind == Kind::Active && e.hwnd == h;
  }
  EXPECT_TRUE(created);
  EXPECT_TRUE(text);
  EXPECT_TRUE(active);
}

TEST_F(Headless, SessionsStartFromAnEmptyDesktop) {
  CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  SetTimer(nullptr, 0, 100, nullptr);
  {
    // A second session wipes the first one's state.
    HeadlessSession other;
    EXPECT_TRUE(vl::user::topLevelWindows().empty());
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  }
  EXPECT_TRUE(vl::user::topLevelWindows().empty());
}

}  // namespace
}  // namespace vl::ui
