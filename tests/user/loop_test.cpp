/*
 * Tests the message loop: timers, the posted queue, paint messages, watched file descriptors and
 * key translation. Time is the session's virtual clock, so the tests can compare tick times
 * exactly. runFor and runUntil drive the loop, whereas advancing the clock directly makes things
 * due without delivering them; several tests depend on that difference. Timer tests use a window
 * whose procedure writes the clock into the shared message log, from which ticks() reads it back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "user_fixture.h"

namespace vl::user::testing {
namespace {

class LoopTest : public UserTest {
 protected:
  // Ticks of each timer id on `hwnd`, with the loop's clock at each.
  std::vector<std::pair<WPARAM, long long>> ticks(HWND hwnd) {
    // Relies on tickProc: for its windows the logged lParam is the time of the tick and not what
    // the message carried.
    std::vector<std::pair<WPARAM, long long>> out;
    for (const Logged& l : messageLog())
      if (l.hwnd == hwnd && l.msg == WM_TIMER) out.emplace_back(l.wParam, l.lParam);
    return out;
  }
};

// A window procedure that notes the loop's clock with every tick.
LRESULT CALLBACK tickProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_TIMER) {
    // Overwrites lParam in the log entry with the clock in milliseconds, for ticks() to read.
    messageLog().push_back(Logged{h, m, w, static_cast<LPARAM>(vl::user::now().count())});
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

HWND tickWindow() {
  // The class is registered once per process, by whichever test comes first.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = tickProc;
    wc.lpszClassName = "Ticker";
    RegisterClassA(&wc);
  }
  return CreateWindowExA(0, "Ticker", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(LoopTest, FirstTickComesOnePeriodAfterSetTimerAndThenEveryPeriod) {
  HWND h = tickWindow();
  ASSERT_TRUE(h);
  long long start = vl::user::now().count();
  EXPECT_EQ(SetTimer(h, 1, 1000, nullptr), 1u);
  // Ticks fall at 1000, 2000 and 3000; the next, at 4000, is outside the 3500 run.
  session.runFor(Millis(3500));
  auto t = ticks(h);
  ASSERT_EQ(t.size(), 3u);
  for (size_t i = 0; i < t.size(); ++i) {
    EXPECT_EQ(t[i].first, 1u);
    EXPECT_EQ(t[i].second - start, 1000 * static_cast<long long>(i + 1));
  }
}

TEST_F(LoopTest, KillingAStoppedOrUnknownTimerIsHarmless) {
  HWND h = tickWindow();
  EXPECT_FALSE(KillTimer(h, 1));
  SetTimer(h, 1, 1000, nullptr);
  EXPECT_TRUE(KillTimer(h, 1));
  // The first kill removed the timer, so the second finds nothing and says so. The same answer
  // comes for an unknown id without a window and for a handle that was never created.
  EXPECT_FALSE(KillTimer(h, 1));
  EXPECT_FALSE(KillTimer(nullptr, 99));
  EXPECT_FALSE(KillTimer(reinterpret_cast<HWND>(0x1234), 1));
  session.runFor(Millis(5000));
  EXPECT_TRUE(ticks(h).empty());
}

TEST_F(LoopTest, NoTickIsDeliveredForATimerKilledWhenAlreadyDue) {
  HWND h = tickWindow();
  SetTimer(h, 1, 1000, nullptr);
  // Moves the clock without running the loop, so two periods have passed while no WM_TIMER has
  // been taken.
  session->virtualClock().advance(Millis(2500));  // due, not yet taken
  KillTimer(h, 1);
  session.runFor(Millis(3000));
  EXPECT_TRUE(ticks(h).empty());
}

TEST_F(LoopTest, ResettingATimerRestartsItsPeriod) {
  HWND h = tickWindow();
  long long start = vl::user::now().count();
  SetTimer(h, 1, 1000, nullptr);
  session.runFor(Millis(600));
  // Set again at 600, the timer ticks at 1600. Had the first period gone on, there would have been
  // a tick at 1000.
  SetTimer(h, 1, 1000, nullptr);
  session.runFor(Millis(1000));
  auto t = ticks(h);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].second - start, 1600);
}

TEST_F(LoopTest, TimersAreGeneratedOnlyWhenTheQueueIsEmpty) {
  HWND h = tickWindow();
  SetTimer(h, 1, 10, nullptr);
  // Five periods of 10 pass before the messages are posted, yet those come first, and the five
  // periods yield a single WM_TIMER.
  session->virtualClock().advance(Millis(50));
  PostMessageA(h, WM_USER + 1, 0, 0);
  PostMessageA(h, WM_USER + 2, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 1u);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 2u);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  // Taken once, the timer is not due again before another period.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(LoopTest, TimerProcedureAndThreadTimer) {
  // Static so that the captureless lambda can reach it, and set to 0 on its own line so that a
  // repeated run in one process starts afresh.
  static int calls = 0;
  calls = 0;
  // Without a window the id passed in does not count; the one returned is needed to kill the
  // timer.
  UINT_PTR id = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
  ASSERT_NE(id, 0u);
  session.runFor(Millis(350));
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(KillTimer(nullptr, id));
  session.runFor(Millis(350));
  EXPECT_EQ(calls, 3);
}

TEST_F(LoopTest, PeekNoRemoveLeavesTheMessage) {
  HWND h = topLevel();
  // Empties the queue of what creating the window left there, so that the next message peeked is
  // the one posted below.
  dispatchPending();
  PostMessageA(h, WM_USER, 7, 8);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, h);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.lParam, 8);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_USER, WM_USER, PM_REMOVE));
}

TEST_F(LoopTest, MessageFiltersSelectWindowAndRange) {
  HWND a = topLevel();
  HWND b = topLevel();
  dispatchPending();
  PostMessageA(a, WM_USER + 1, 0, 0);
  PostMessageA(b, WM_USER + 2, 0, 0);
  PostMessageA(nullptr, WM_USER + 3, 0, 0);
  MSG m;
  // Asking for `b` skips the older message of `a` and leaves it in the queue.
  ASSERT_TRUE(PeekMessageA(&m, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 2u);
  EXPECT_FALSE(PeekMessageA(&m, b, 0, 0, PM_REMOVE));
  // A message posted to no window is not found through a window filter, as the failed peek above
  // shows; it takes a null window.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(m.hwnd, nullptr);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, a);
}

TEST_F(LoopTest, QuitEndsGetMessageAfterThePostedMessages) {
  HWND h = topLevel();
  dispatchPending();
  PostMessageA(h, WM_USER, 0, 0);
  PostQuitMessage(3);
  MSG m;
  EXPECT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  // WM_QUIT makes GetMessageA return 0, which ends a usual loop. The message is still filled in,
  // with the exit code in wParam.
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 3u);
}

TEST_F(LoopTest, SendIsSynchronousAndPostIsQueued) {
  HWND h = topLevel();
  dispatchPending();
  messageLog().clear();
  SendMessageA(h, WM_USER, 1, 2);
  EXPECT_EQ(messagesOf(h), (std::vector<UINT>{WM_USER}));
  EXPECT_TRUE(PostMessageA(h, WM_USER + 1, 0, 0));
  // Still one: the posted message waits for the loop, while the sent one was logged before
  // SendMessageA returned.
  EXPECT_EQ(messagesOf(h).size(), 1u);
  dispatchPending();
  EXPECT_EQ(messagesOf(h), (std::vector<UINT>{WM_USER, WM_USER + 1}));
  EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x777), WM_USER, 0, 0));
  DestroyWindow(h);
  EXPECT_FALSE(PostMessageA(h, WM_USER, 0, 0));
  EXPECT_EQ(SendMessageA(h, WM_USER, 0, 0), 0);
}

TEST_F(LoopTest, PostedMessagesOfADestroyedWindowAreDropped) {
  HWND h = topLevel();
  PostMessageA(h, WM_USER, 0, 0);
  DestroyWindow(h);
  // Cleared after the destruction, whose own messages would otherwise be in the log. Whatever
  // appears from here on would come from the queue.
  messageLog().clear();
  dispatchPending();
  EXPECT_TRUE(messageLog().empty());
}

TEST_F(LoopTest, PaintIsGeneratedForInvalidWindowsAndValidatedByDefWindowProc) {
  HWND h = topLevel(WS_POPUP | WS_VISIBLE);
  dispatchPending();
  messageLog().clear();
  InvalidateRect(h, nullptr, TRUE);
  dispatchPending();
  // The erase comes second because DefWindowProc sends it while it handles WM_PAINT.
  EXPECT_EQ(messagesOf(h, {WM_PAINT, WM_ERASEBKGND}), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
  messageLog().clear();
  // A window left invalid would get WM_PAINT again here.
  dispatchPending();
  EXPECT_TRUE(messagesOf(h, {WM_PAINT}).empty());
}

// Owns both ends of a pipe for one test, giving the loop a real descriptor to wait on.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Pipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int readEnd() const { return fds_[0]; }
  // ASSERT returns from the function without a value, so it fits here but not in read(), which
  // uses EXPECT.
  void write(char c) const { ASSERT_EQ(::write(fds_[1], &c, 1), 1); }
  // Blocks when the pipe is empty, so the tests call it only from a callback that the loop runs on
  // readable data.
  char read() const {
    char c = 0;
    EXPECT_EQ(::read(fds_[0], &c, 1), 1);
    return c;
  }

 private:
  int fds_[2];
};

TEST_F(LoopTest, WatchedFdCallbacksRunFromTheLoop) {
  Pipe p;
  std::string got;
  ASSERT_TRUE(watchFd(p.readEnd(), [&] { got.push_back(p.read()); }));
  p.write('a');
  p.write('b');
  // Each call reads one byte. After 'a' the descriptor is still readable, so the loop calls back
  // again for 'b'.
  EXPECT_TRUE(session.runUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got, "ab");
  unwatchFd(p.readEnd());
  p.write('c');
  session.runFor(Millis(100));
  EXPECT_EQ(got, "ab");
  EXPECT_FALSE(watchFd(-1, [] {}));
  EXPECT_FALSE(watchFd(p.readEnd(), nullptr));
}

TEST_F(LoopTest, AnFdCallbackMayUnwatchItselfAndPost) {
  Pipe p;
  HWND h = topLevel();
  int calls = 0;
  watchFd(p.readEnd(), [&] {
    ++calls;
    p.read();
    // Removes the watch while its own callback is running. The loop has to cope with that, and
    // with the message posted right after.
    unwatchFd(p.readEnd());
    PostMessageA(h, WM_USER + 9, 0, 0);
  });
  p.write('x');
  EXPECT_TRUE(session.runUntil([&] { return !messagesOf(h, {WM_USER + 9}).empty(); }));
  EXPECT_EQ(calls, 1);
}

TEST_F(LoopTest, GetMessageWaitsForTheEarliestOfTimerAndFd) {
  Pipe p;
  HWND h = tickWindow();
  SetTimer(h, 1, 5000, nullptr);
  bool served = false;
  watchFd(p.readEnd(), [&] {
    p.read();
    served = true;
  });
  p.write('z');
  long long start = vl::user::now().count();
  MSG m;
  // The fd is served inside the wait, then the timer ends it.
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_TRUE(served);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  // Exactly the timer's period: serving the descriptor takes no virtual time.
  EXPECT_EQ(vl::user::now().count() - start, 5000);
}

TEST_F(LoopTest, ScheduledInputRunsAtItsVirtualTime) {
  HWND h = topLevel();
  long long start = vl::user::now().count();
  long long at = -1;
  // The callback runs from the loop at 2500 after the start; the -1 above would show that it never
  // ran.
  session->after(Millis(2500), [&] {
    at = vl::user::now().count() - start;
    PostMessageA(h, WM_USER, 0, 0);
  });
  EXPECT_TRUE(session.runUntil([&] { return !messagesOf(h, {WM_USER}).empty(); }));
  EXPECT_EQ(at, 2500);
}

TEST_F(LoopTest, TranslateMessageMakesCharactersAfterTheUsLayout) {
  HWND h = topLevel();
  dispatchPending();
  messageLog().clear();
  input::pressKey('A');
  input::pressKey('A', true);
  input::pressKey('1', true);
  input::pressKey(VK_RETURN);
  input::pressKey('C', false, true);
  dispatchPending();
  std::vector<WPARAM> chars;
  for (const Logged& l : messageLog())
    if (l.hwnd == h && l.msg == WM_CHAR) chars.push_back(l.wParam);
  // Unshifted A gives a small letter, Shift gives the capital and turns 1 into an exclamation
  // mark. Ctrl+C gives the control character 0x43 - 0x40 = 0x03.
  EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 'A', '!', '\r', 0x03}));
}

TEST_F(LoopTest, KeyStateFollowsTheMessagesTaken) {
  // Gives the keys a window to go to; its handle is not needed.
  topLevel();
  dispatchPending();
  input::keyDown(VK_SHIFT);
  EXPECT_FALSE(GetKeyState(VK_SHIFT) < 0);  // not yet taken from the queue
  dispatchPending();
  // A pressed key sets the top bit of the 16-bit result, which makes it negative.
  EXPECT_TRUE(GetKeyState(VK_SHIFT) < 0);
  input::keyUp(VK_SHIFT);
  dispatchPending();
  EXPECT_FALSE(GetKeyState(VK_SHIFT) < 0);
}

}  // namespace
}  // namespace vl::user::testing
