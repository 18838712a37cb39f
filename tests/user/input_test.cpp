/*
 * Drives the window system as a desktop user would, with resizes, activation, pointer moves and
 * key presses, and checks the messages and state that follow. Most tests clear the shared message
 * log, perform one action, let the queue run with dispatchPending and then compare the log,
 * filtered to the messages of interest, in order. Clearing first matters because creating and
 * activating windows logs messages of its own. The last two tests cover class registration and
 * scroll bar state, which need no input.
 */
#include <gtest/gtest.h>

#include "user_fixture.h"

namespace vl::user::testing {
namespace {

class InputTest : public UserTest {};

TEST_F(InputTest, DesktopResizeIsBracketedAndWmSizingMayChangeTheRectangle) {
  // Static, because the window procedure below is a lambda turned into a plain function pointer
  // and so cannot capture a local.
  static bool clamp = false;
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    messageLog().push_back(Logged{h, m, w, l});
    // lParam points to the proposed rectangle, and what is written there is what the window gets:
    // 500 wide becomes 400.
    if (m == WM_SIZING && clamp) reinterpret_cast<RECT*>(l)->right = reinterpret_cast<RECT*>(l)->left + 400;
    return DefWindowProcA(h, m, w, l);
  };
  wc.lpszClassName = "Sizer";
  RegisterClassA(&wc);
  HWND h = CreateWindowExA(0, "Sizer", "", WS_POPUP | WS_THICKFRAME | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                           nullptr, nullptr);
  messageLog().clear();
  clamp = true;
  // The corner stays at 0,0, so neither WM_MOVING nor WM_MOVE is expected.
  input::desktopSetRect(h, RECT{0, 0, 500, 300}, true);
  EXPECT_EQ(messagesOf(h, {WM_ENTERSIZEMOVE, WM_SIZING, WM_MOVING, WM_SIZE, WM_MOVE, WM_EXITSIZEMOVE}),
            (std::vector<UINT>{WM_ENTERSIZEMOVE, WM_SIZING, WM_SIZE, WM_EXITSIZEMOVE}));
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right, 400);
  EXPECT_EQ(r.bottom, 300);
  messageLog().clear();
  // From 0,0,400,300 to 10,10,410,310 the size is still 400 by 300, so only the move messages
  // come.
  input::desktopSetRect(h, RECT{10, 10, 410, 310}, true);
  EXPECT_EQ(messagesOf(h, {WM_SIZING, WM_MOVING, WM_SIZE, WM_MOVE}), (std::vector<UINT>{WM_MOVING, WM_MOVE}));
  messageLog().clear();
  // Without the third argument there is no enter, exit or WM_SIZING. The window procedure gets no
  // say, and the new size arrives as WM_SIZE alone.
  input::desktopSetRect(h, RECT{10, 10, 110, 110});
  EXPECT_EQ(messagesOf(h, {WM_ENTERSIZEMOVE, WM_SIZING, WM_SIZE}), (std::vector<UINT>{WM_SIZE}));
}

TEST_F(InputTest, ActivatingTheDisabledOwnerOfAModalWindowBringsTheModalForward) {
  HWND owner = topLevel();
  HWND modal = topLevel(WS_POPUP | WS_CAPTION | WS_VISIBLE, {0, 0, 100, 100}, 0, owner);
  EnableWindow(owner, FALSE);
  // Takes the activation away from the modal window, so that the check after desktopActivate
  // cannot pass on a leftover state.
  HWND other = topLevel();
  EXPECT_EQ(GetActiveWindow(), other);
  input::desktopActivate(owner);
  EXPECT_EQ(GetActiveWindow(), modal);
  // Clicks on the disabled owner are dropped.
  messageLog().clear();
  input::click(owner);
  dispatchPending();
  EXPECT_TRUE(messagesOf(owner, {WM_LBUTTONDOWN, WM_LBUTTONUP}).empty());
}

TEST_F(InputTest, MouseLeaveComesOnceTheTrackedPointerLeaves) {
  HWND top = topLevel();
  HWND a = child(top, 1, {0, 0, 50, 50});
  HWND b = child(top, 2, {60, 0, 110, 50});
  // The pointer has to be over the window before tracking starts; otherwise the leave would come
  // at once, as the second half shows.
  input::mouseMove(a, POINT{5, 5});
  TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, a, 0};
  EXPECT_TRUE(TrackMouseEvent(&tme));
  dispatchPending();
  EXPECT_TRUE(messagesOf(a, {WM_MOUSELEAVE}).empty());
  input::mouseMove(b, POINT{5, 5});
  dispatchPending();
  EXPECT_EQ(messagesOf(a, {WM_MOUSELEAVE}).size(), 1u);
  // Tracking a window the pointer is not over reports the leave at once.
  TRACKMOUSEEVENT again{sizeof again, TME_LEAVE, a, 0};
  TrackMouseEvent(&again);
  dispatchPending();
  // One leave from the move to the other child and one from the late request.
  EXPECT_EQ(messagesOf(a, {WM_MOUSELEAVE}).size(), 2u);
  POINT p;
  GetCursorPos(&p);
  RECT br;
  GetWindowRect(b, &br);
  // GetCursorPos answers in screen coordinates while mouseMove took a point within the window,
  // hence the window's left edge plus 5.
  EXPECT_EQ(p.x, br.left + 5);
}

TEST_F(InputTest, TheClassCursorIsSetOverAWindow) {
  HWND top = topLevel();
  HCURSOR hand = LoadCursorA(nullptr, IDC_HAND);
  EXPECT_EQ(standardCursorName(hand), "hand");
  EXPECT_EQ(standardCursorName(LoadCursorA(nullptr, IDC_ARROW)), "arrow");
  input::mouseMove(top, POINT{3, 3});
  // Checked right after the move, with no dispatchPending in between.
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(SetCursor(hand), LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(GetCursor(), hand);
}

TEST_F(InputTest, KeysGoToTheFocusAndToTheActiveWindowAsSystemKeysWithoutOne) {
  HWND top = topLevel();
  HWND c = child(top, 1);
  SetFocus(c);
  dispatchPending();
  messageLog().clear();
  input::pressKey('X');
  dispatchPending();
  EXPECT_EQ(messagesOf(c, {WM_KEYDOWN, WM_CHAR, WM_KEYUP}), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
  // The window `top` stays active without a focus, so the same key now reaches it, as
  // WM_SYSKEYDOWN and WM_SYSKEYUP.
  SetFocus(nullptr);
  messageLog().clear();
  input::pressKey('X');
  dispatchPending();
  EXPECT_EQ(messagesOf(top, {WM_SYSKEYDOWN, WM_SYSKEYUP}), (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYUP}));
}

TEST_F(InputTest, ClassRegistrationIsOncePerName) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = loggerProc;
  wc.lpszClassName = "logger";  // names are compared without case
  // Fails because "Logger" is registered already. The same structure is accepted further down once
  // that class is gone, so the name is the only obstacle.
  EXPECT_EQ(RegisterClassA(&wc), 0);
  HWND h = topLevel();
  EXPECT_FALSE(UnregisterClassA("Logger", nullptr));  // a window still uses it
  DestroyWindow(h);
  EXPECT_TRUE(UnregisterClassA("Logger", nullptr));
  EXPECT_NE(RegisterClassA(&wc), 0);
  // An application class may take a system class's name; it wins in this module.
  wc.lpszClassName = "Edit";
  EXPECT_NE(RegisterClassA(&wc), 0);
}

TEST_F(InputTest, ScrollBarStateIsKept) {
  HWND top = topLevel();
  HWND e = child(top, 1, {0, 0, 100, 100}, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE, "Edit");
  EXPECT_TRUE(EnableScrollBar(e, SB_BOTH, ESB_DISABLE_BOTH));
  auto st = windowState(e);
  EXPECT_EQ(st->scrollBarsDisabled[0], static_cast<UINT>(ESB_DISABLE_BOTH));
  EXPECT_EQ(st->scrollBarsDisabled[1], static_cast<UINT>(ESB_DISABLE_BOTH));
  // The result tells whether anything changed, so repeating the same request gives false although
  // the bars are disabled.
  EXPECT_FALSE(EnableScrollBar(e, SB_BOTH, ESB_DISABLE_BOTH));  // no change
}

}  // namespace
}  // namespace vl::user::testing
