#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <tuple>

#include "kernel/winbase.h"
#include "user/foreign.h"
#include "user_fixture.h"

namespace vl::user::testing {
namespace {

class WindowTest : public UserTest {};

TEST_F(WindowTest, CreationSendsItsMessagesInWindowsOrder) {
  HWND h = topLevel(WS_OVERLAPPEDWINDOW);
  ASSERT_TRUE(IsWindow(h));
  std::vector<UINT> expected{WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE};
  EXPECT_EQ(messagesOf(h), expected);
}

TEST_F(WindowTest, VisibleWindowIsShownAfterCreateAndActivated) {
  HWND h = topLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  std::vector<UINT> got = messagesOf(h, {WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS});
  std::vector<UINT> expected{WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS};
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(GetActiveWindow(), h);
  EXPECT_EQ(GetFocus(), h);
}

TEST_F(WindowTest, StyleLacksVisibleDuringCreation) {
  static DWORD styleInCreate = 0;
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_CREATE) styleInCreate = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
    return DefWindowProcA(h, m, w, l);
  };
  wc.lpszClassName = "StyleProbe";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND h = CreateWindowExA(0, "StyleProbe", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(h);
  EXPECT_EQ(styleInCreate & WS_VISIBLE, 0u);
  EXPECT_TRUE(GetWindowLongA(h, GWL_STYLE) & WS_VISIBLE);
}

TEST_F(WindowTest, FailingCreateDestroysTheWindow) {
  static HWND seen = nullptr;
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    messageLog().push_back(Logged{h, m, w, l});
    if (m == WM_CREATE) {
      seen = h;
      return -1;
    }
    return DefWindowProcA(h, m, w, l);
  };
  wc.lpszClassName = "Refuser";
  ASSERT_TRUE(RegisterClassA(&wc));
  EXPECT_EQ(CreateWindowExA(0, "Refuser", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  ASSERT_TRUE(seen);
  EXPECT_FALSE(IsWindow(seen));
  std::vector<UINT> tail = messagesOf(seen, {WM_CREATE, WM_DESTROY, WM_NCDESTROY});
  EXPECT_EQ(tail, (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(WindowTest, UnknownClassAndChildWithoutParentFail) {
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateWindowExA(0, "Logger", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowTest, DestroySendsDestroyParentFirstAndNcDestroyChildrenFirst) {
  HWND top = topLevel();
  HWND a = child(top, 1);
  HWND b = child(a, 2);
  SetTimer(top, 7, 100, nullptr);
  SetTimer(b, 8, 100, nullptr);
  messageLog().clear();
  ASSERT_TRUE(DestroyWindow(top));
  std::vector<std::pair<HWND, UINT>> order;
  for (const Logged& l : messageLog())
    if (l.msg == WM_DESTROY || l.msg == WM_NCDESTROY) order.emplace_back(l.hwnd, l.msg);
  std::vector<std::pair<HWND, UINT>> expected{{top, WM_DESTROY}, {a, WM_DESTROY},  {b, WM_DESTROY},
                                              {b, WM_NCDESTROY}, {a, WM_NCDESTROY}, {top, WM_NCDESTROY}};
  EXPECT_EQ(order, expected);
  for (HWND h : {top, a, b}) {
    EXPECT_FALSE(IsWindow(h));
  }
  // Its timers went with it.
  EXPECT_FALSE(KillTimer(top, 7));
  EXPECT_FALSE(KillTimer(b, 8));
  EXPECT_FALSE(DestroyWindow(top));
}

TEST_F(WindowTest, OwnedWindowsAreDestroyedBeforeTheirOwner) {
  HWND owner = topLevel();
  HWND owned = topLevel(WS_POPUP | WS_VISIBLE, {0, 0, 50, 50}, 0, owner);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
  EXPECT_EQ(GetParent(owned), owner);  // GetParent gives a popup's owner
  messageLog().clear();
  DestroyWindow(owner);
  std::vector<HWND> destroyed;
  for (const Logged& l : messageLog())
    if (l.msg == WM_DESTROY) destroyed.push_back(l.hwnd);
  EXPECT_EQ(destroyed, (std::vector<HWND>{owned, owner}));
}

TEST_F(WindowTest, HandlesAreNeverReused) {
  HWND a = topLevel();
  DestroyWindow(a);
  HWND b = topLevel();
  EXPECT_NE(a, b);
  EXPECT_FALSE(IsWindow(a));
}

TEST_F(WindowTest, CbtHookSeesCreationBeforeNcCreateAndCanSubclass) {
  static HHOOK hook = nullptr;
  static WNDPROC previous = nullptr;
  static std::vector<std::string> trace;
  trace.clear();
  hook = SetWindowsHookExA(
      WH_CBT,
      [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (code == HCBT_CREATEWND) {
          HWND h = reinterpret_cast<HWND>(wParam);
          auto* cbt = reinterpret_cast<CBT_CREATEWNDA*>(lParam);
          trace.push_back(std::string("hook:") + cbt->lpcs->lpszName);
          previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
              h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h2, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                if (m == WM_NCCREATE) trace.push_back("subclass:WM_NCCREATE");
                return CallWindowProcA(previous, h2, m, w, l);
              })));
        }
        return CallNextHookEx(hook, code, wParam, lParam);
      },
      nullptr, GetCurrentThreadId());
  ASSERT_TRUE(hook);
  HWND h = CreateWindowExA(0, "Logger", "hooked", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(UnhookWindowsHookEx(hook));
  ASSERT_TRUE(h);
  EXPECT_EQ(trace, (std::vector<std::string>{"hook:hooked", "subclass:WM_NCCREATE"}));
  // The original procedure still ran under the subclass.
  EXPECT_EQ(messagesOf(h, {WM_NCCREATE}).size(), 1u);
  EXPECT_FALSE(UnhookWindowsHookEx(hook));
}

TEST_F(WindowTest, CbtHookCanRefuseCreation) {
  HHOOK hook = SetWindowsHookExA(
      WH_CBT, [](int code, WPARAM, LPARAM) -> LRESULT { return code == HCBT_CREATEWND ? 1 : 0; }, nullptr,
      GetCurrentThreadId());
  EXPECT_EQ(topLevel(), nullptr);
  UnhookWindowsHookEx(hook);
  EXPECT_NE(topLevel(), nullptr);
}

TEST_F(WindowTest, HooksRunNewestFirstThroughCallNextHookEx) {
  static std::vector<int> order;
  static HHOOK first, second;
  order.clear();
  first = SetWindowsHookExA(
      WH_CBT, [](int c, WPARAM w, LPARAM l) -> LRESULT { if (c == HCBT_CREATEWND) order.push_back(1); return CallNextHookEx(first, c, w, l); },
      nullptr, GetCurrentThreadId());
  second = SetWindowsHookExA(
      WH_CBT, [](int c, WPARAM w, LPARAM l) -> LRESULT { if (c == HCBT_CREATEWND) order.push_back(2); return CallNextHookEx(second, c, w, l); },
      nullptr, GetCurrentThreadId());
  topLevel();
  UnhookWindowsHookEx(first);
  UnhookWindowsHookEx(second);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

LRESULT CALLBACK passHook(int code, WPARAM wParam, LPARAM lParam) { return CallNextHookEx(nullptr, code, wParam, lParam); }

// What Windows refuses is refused here too, so that code Windows would refuse fails on Linux.
TEST_F(WindowTest, HooksWindowsRefusesAreRefused) {
  const HINSTANCE module = GetModuleHandleA(nullptr);
  struct Case {
    const char* what;
    int type;
    HOOKPROC proc;
    HINSTANCE hmod;
    bool thisThread;
    DWORD error;
  } cases[] = {
      {"all threads without a module", WH_CBT, &passHook, nullptr, false, ERROR_HOOK_NEEDS_HMOD},
      {"no procedure", WH_CBT, nullptr, nullptr, true, ERROR_INVALID_FILTER_PROC},
      {"an unknown type", 42, &passHook, nullptr, true, ERROR_INVALID_HOOK_FILTER},
      {"a type below the range", -2, &passHook, nullptr, true, ERROR_INVALID_HOOK_FILTER},
      {"a global-only type for one thread", WH_KEYBOARD_LL, &passHook, module, true, ERROR_GLOBAL_ONLY_HOOK},
      {"journal playback for one thread", WH_JOURNALPLAYBACK, &passHook, module, true, ERROR_GLOBAL_ONLY_HOOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_EQ(SetWindowsHookExA(c.type, c.proc, c.hmod, c.thisThread ? GetCurrentThreadId() : 0), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The forms Windows takes: this thread without a module; all threads with one; a low-level
  // hook for all threads without one.
  for (auto [hmod, thread, type] : {std::tuple{HINSTANCE{}, GetCurrentThreadId(), WH_CBT},
                                   std::tuple{module, DWORD{0}, WH_CBT},
                                   std::tuple{HINSTANCE{}, DWORD{0}, WH_MOUSE_LL}}) {
    HHOOK hook = SetWindowsHookExA(type, &passHook, hmod, thread);
    EXPECT_NE(hook, nullptr);
    EXPECT_TRUE(UnhookWindowsHookEx(hook));
  }
}

TEST_F(WindowTest, HookForAnotherThreadDoesNotSeeThisOne) {
  static int calls = 0;
  calls = 0;
  // A thread that lives while the hook is set.
  std::promise<DWORD> started;
  std::promise<void> finish;
  std::thread other([&] {
    started.set_value(GetCurrentThreadId());
    finish.get_future().wait();
  });
  const DWORD otherId = started.get_future().get();
  HHOOK hook = SetWindowsHookExA(
      WH_CBT, [](int c, WPARAM w, LPARAM l) -> LRESULT { ++calls; return CallNextHookEx(nullptr, c, w, l); },
      nullptr, otherId);
  EXPECT_TRUE(hook);
  EXPECT_TRUE(topLevel());
  EXPECT_EQ(calls, 0);
  UnhookWindowsHookEx(hook);
  finish.set_value();
  other.join();
}

TEST_F(WindowTest, WindowLongsRoundTrip) {
  HWND top = topLevel();
  HWND c = child(top, 1234);
  EXPECT_EQ(GetDlgCtrlID(c), 1234);
  EXPECT_EQ(GetWindowLongPtrA(c, GWLP_ID), 1234);
  EXPECT_EQ(GetDlgItem(top, 1234), c);
  EXPECT_EQ(SetWindowLongPtrA(c, GWLP_USERDATA, 0x123456789AB), 0);
  EXPECT_EQ(GetWindowLongPtrA(c, GWLP_USERDATA), 0x123456789AB);
  EXPECT_EQ(GetWindowLongPtrA(c, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&loggerProc));
  SetWindowLongA(c, GWL_EXSTYLE, WS_EX_CLIENTEDGE);
  EXPECT_EQ(GetWindowLongA(c, GWL_EXSTYLE), WS_EX_CLIENTEDGE);
  EXPECT_EQ(messagesOf(c, {WM_STYLECHANGING, WM_STYLECHANGED}),
            (std::vector<UINT>{WM_STYLECHANGING, WM_STYLECHANGED}));
  char name[32];
  EXPECT_EQ(GetClassNameA(c, name, sizeof name), 6);
  EXPECT_STREQ(name, "Logger");
  EXPECT_EQ(GetClassNameA(c, name, 4), 3);
  EXPECT_STREQ(name, "Log");
  EXPECT_EQ(GetWindowLongPtrA(reinterpret_cast<HWND>(0x4242), GWLP_USERDATA), 0);
}

struct TextCase {
  const char* name;
  std::string bytes;
};

class TextBytes : public UserTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextBytes, ComeBackUnchanged) {
  HWND h = topLevel();
  HWND edit = child(h, 5, {0, 0, 100, 100}, WS_CHILD | ES_MULTILINE | ES_READONLY, "Edit");
  for (HWND w : {h, edit}) {
    ASSERT_TRUE(SetWindowTextA(w, GetParam().bytes.c_str()));
    EXPECT_EQ(GetWindowTextLengthA(w), static_cast<int>(GetParam().bytes.size()));
    EXPECT_EQ(windowText(w), GetParam().bytes);
    EXPECT_EQ(windowState(w)->text, GetParam().bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, TextBytes,
    ::testing::Values(TextCase{"empty", ""}, TextCase{"ascii", "Velloc - BeforeNavigate"},
                      TextCase{"cp949", "\xC3\xDF\xC0\xFB IE \xC1\xBE\xB7\xE1"},
                      TextCase{"invalidUtf8AndCp949", "\xFF\xFE\x80\x81\xC3 \xA0\xFF\x01\x7F"},
                      TextCase{"crlf", " URL:a\r\n PostData:\r\n"},
                      TextCase{"oneMegabyte", std::string(1 << 20, '\xB0')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, GetWindowTextTruncatesToTheBuffer) {
  HWND h = topLevel();
  SetWindowTextA(h, "abcdef");
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(GetWindowTextA(h, buf, 4), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(GetWindowTextA(h, buf, 0), 0);
  SetWindowTextA(h, nullptr);
  EXPECT_EQ(GetWindowTextLengthA(h), 0);
}

struct FrameCase {
  const char* name;
  DWORD style;
  DWORD exStyle;
  RECT client;  // for a 300 x 200 window
};

class Frame : public UserTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(Frame, ClientRectIsTheWindowLessItsFrame) {
  HWND h = CreateWindowExA(GetParam().exStyle, "Logger", "", GetParam().style, 40, 30, 300, 200, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_TRUE(h);
  RECT wr, cr;
  GetWindowRect(h, &wr);
  GetClientRect(h, &cr);
  EXPECT_EQ(wr.left, 40);
  EXPECT_EQ(wr.top, 30);
  EXPECT_EQ(wr.right, 340);
  EXPECT_EQ(wr.bottom, 230);
  EXPECT_EQ(cr.left, 0);
  EXPECT_EQ(cr.top, 0);
  EXPECT_EQ(cr.right, GetParam().client.right);
  EXPECT_EQ(cr.bottom, GetParam().client.bottom);
  // AdjustWindowRectEx inverts it (scroll bars aside).
  if (!(GetParam().style & (WS_VSCROLL | WS_HSCROLL))) {
    RECT r = cr;
    AdjustWindowRectEx(&r, GetParam().style, FALSE, GetParam().exStyle);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 200);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Styles, Frame,
    ::testing::Values(FrameCase{"popup", WS_POPUP, 0, {0, 0, 300, 200}},
                      FrameCase{"border", WS_POPUP | WS_BORDER, 0, {0, 0, 298, 198}},
                      FrameCase{"dialogFrame", WS_POPUP | WS_DLGFRAME, 0, {0, 0, 294, 194}},
                      FrameCase{"caption", WS_POPUP | WS_CAPTION, 0, {0, 0, 294, 175}},
                      FrameCase{"trackerDialog", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0, {0, 0, 292, 173}},
                      FrameCase{"modalFrame", WS_POPUP | WS_CAPTION, WS_EX_DLGMODALFRAME, {0, 0, 294, 175}},
                      FrameCase{"clientEdge", WS_POPUP, WS_EX_CLIENTEDGE, {0, 0, 296, 196}},
                      FrameCase{"scrollBars", WS_POPUP | WS_BORDER | WS_VSCROLL | WS_HSCROLL, 0, {0, 0, 281, 181}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, TinyWindowHasAnEmptyClientArea) {
  HWND h = topLevel(WS_POPUP | WS_CAPTION | WS_THICKFRAME, {0, 0, 5, 5});
  RECT cr;
  GetClientRect(h, &cr);
  EXPECT_EQ(cr.right, 0);
  EXPECT_EQ(cr.bottom, 0);
}

TEST_F(WindowTest, MoveWindowSendsSizeForASizeChangeAndMoveForAMove) {
  HWND h = topLevel(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_VISIBLE, {0, 0, 300, 200});
  const std::vector<UINT> watch{WM_SIZE, WM_MOVE};
  struct Step {
    RECT to;
    std::vector<UINT> expected;
  } steps[] = {
      {{0, 0, 300, 200}, {}},
      {{10, 20, 310, 220}, {WM_MOVE}},
      {{10, 20, 410, 320}, {WM_SIZE}},
      {{0, 0, 100, 100}, {WM_MOVE, WM_SIZE}},
  };
  for (const Step& s : steps) {
    messageLog().clear();
    MoveWindow(h, s.to.left, s.to.top, s.to.right - s.to.left, s.to.bottom - s.to.top, TRUE);
    EXPECT_EQ(messagesOf(h, watch), s.expected) << s.to.left << "," << s.to.top;
    RECT wr;
    GetWindowRect(h, &wr);
    EXPECT_TRUE(EqualRect(&wr, &s.to));
  }
  // WM_SIZE carries the client size, WM_MOVE the client origin.
  messageLog().clear();
  MoveWindow(h, 50, 60, 200, 150, TRUE);
  for (const Logged& l : messageLog()) {
    if (l.msg == WM_SIZE) {
      EXPECT_EQ(LOWORD(l.lParam), 200 - 8);
      EXPECT_EQ(HIWORD(l.lParam), 150 - 8 - 19);
    }
    if (l.msg == WM_MOVE) {
      EXPECT_EQ(LOWORD(l.lParam), 54);
      EXPECT_EQ(HIWORD(l.lParam), 60 + 4 + 19);
    }
  }
}

TEST_F(WindowTest, ChildPositionsAreInTheParentsClientCoordinates) {
  HWND top = topLevel(WS_POPUP | WS_CAPTION | WS_VISIBLE, {100, 50, 400, 300});
  HWND c = child(top, 1, {20, 20, 120, 70}, WS_CHILD | WS_VISIBLE | WS_BORDER);
  RECT wr;
  GetWindowRect(c, &wr);
  EXPECT_EQ(wr.left, 100 + 3 + 20);
  EXPECT_EQ(wr.top, 50 + 3 + 19 + 20);
  POINT p{0, 0};
  ClientToScreen(c, &p);
  EXPECT_EQ(p.x, wr.left + 1);
  EXPECT_EQ(p.y, wr.top + 1);
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 21);
  EXPECT_EQ(p.y, 21);
  // Moving the parent carries the child.
  MoveWindow(top, 0, 0, 300, 250, TRUE);
  GetWindowRect(c, &wr);
  EXPECT_EQ(wr.left, 23);
  messageLog().clear();
  MoveWindow(c, 5, 5, 100, 50, TRUE);
  auto moves = messagesOf(c, {WM_MOVE});
  ASSERT_EQ(moves.size(), 1u);
  for (const Logged& l : messageLog()) {
    if (l.hwnd == c && l.msg == WM_MOVE) {
      EXPECT_EQ(l.lParam, MAKELPARAM(6, 6));
    }
  }
}

TEST_F(WindowTest, TopmostWindowsStayAboveTheOthers) {
  HWND a = topLevel(WS_POPUP | WS_VISIBLE);
  HWND b = topLevel(WS_POPUP | WS_VISIBLE);
  EXPECT_EQ(topLevelWindows().front(), b);
  SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_TRUE(GetWindowLongA(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(topLevelWindows().front(), a);
  SetActiveWindow(b);
  EXPECT_EQ(topLevelWindows().front(), a);
  SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_FALSE(GetWindowLongA(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(WindowTest, ShowWindowReturnsThePreviousVisibility) {
  HWND h = topLevel(WS_POPUP);
  EXPECT_FALSE(ShowWindow(h, SW_SHOWNORMAL));
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_TRUE(ShowWindow(h, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(h));
  HWND c = child(h, 1);
  EXPECT_TRUE(GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE);
  EXPECT_FALSE(IsWindowVisible(c));  // its parent is hidden
}

TEST_F(WindowTest, MinimizeAndMaximizeChangeTheShowState) {
  HWND h = topLevel(WS_OVERLAPPEDWINDOW | WS_VISIBLE, {10, 10, 310, 210});
  messageLog().clear();
  ShowWindow(h, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(h));
  ShowWindow(h, SW_RESTORE);
  EXPECT_FALSE(IsIconic(h));
  ShowWindow(h, SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(h));
  ShowWindow(h, SW_RESTORE);
  RECT wr;
  GetWindowRect(h, &wr);
  EXPECT_EQ(wr.left, 10);
  EXPECT_EQ(wr.right, 310);
  std::vector<WPARAM> kinds;
  for (const Logged& l : messageLog())
    if (l.hwnd == h && l.msg == WM_SIZE) kinds.push_back(l.wParam);
  EXPECT_EQ(kinds, (std::vector<WPARAM>{SIZE_MINIMIZED, SIZE_RESTORED, SIZE_MAXIMIZED, SIZE_RESTORED}));
}

TEST_F(WindowTest, DisabledWindowTakesNoFocus) {
  HWND h = topLevel();
  HWND c = child(h, 1);
  EXPECT_FALSE(EnableWindow(c, FALSE));
  EXPECT_FALSE(IsWindowEnabled(c));
  EXPECT_EQ(SetFocus(c), nullptr);
  EXPECT_NE(GetFocus(), c);
  EXPECT_TRUE(EnableWindow(c, TRUE));
  SetFocus(c);
  EXPECT_EQ(GetFocus(), c);
  EXPECT_EQ(messagesOf(c, {WM_ENABLE, WM_SETFOCUS}), (std::vector<UINT>{WM_ENABLE, WM_ENABLE, WM_SETFOCUS}));
  // Disabling the focused window moves the focus off it.
  EnableWindow(c, FALSE);
  EXPECT_NE(GetFocus(), c);
}

TEST_F(WindowTest, GetWindowWalksTheTreeInZOrder) {
  HWND top = topLevel();
  HWND a = child(top, 1);
  HWND b = child(top, 2);
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
  EXPECT_EQ(GetParent(a), top);
  EXPECT_TRUE(IsChild(top, a));
  EXPECT_FALSE(IsChild(a, top));
}

TEST_F(WindowTest, RegisteredMessagesShareOneIdPerName) {
  UINT a = RegisterWindowMessageA("WM_XHYPERLINK_CLICKED");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessageA("wm_xhyperlink_clicked"), a);
  EXPECT_NE(RegisterWindowMessageA("Another"), a);
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
}

TEST_F(WindowTest, RectHelpers) {
  RECT r;
  SetRect(&r, 0, 0, 300, 200);
  InflateRect(&r, -20, -20);
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.right, 280);
  EXPECT_EQ(r.bottom, 180);
  OffsetRect(&r, 5, -5);
  EXPECT_EQ(r.left, 25);
  EXPECT_EQ(r.top, 15);
  EXPECT_TRUE(PtInRect(&r, POINT{25, 15}));
  EXPECT_FALSE(PtInRect(&r, POINT{285, 15}));
  RECT e{5, 5, 5, 10};
  EXPECT_TRUE(IsRectEmpty(&e));
  RECT c;
  CopyRect(&c, &r);
  EXPECT_TRUE(EqualRect(&c, &r));
  RECT small{0, 0, 30, 30}, out;
  SetRect(&r, 0, 0, 20, 20);
  InflateRect(&r, -20, -20);  // not clamped: extents go negative
  EXPECT_EQ(r.right - r.left, -20);
  EXPECT_FALSE(IntersectRect(&out, &small, &r));
}

TEST_F(WindowTest, SystemMetrics) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
  EXPECT_EQ(GetSystemMetrics(SM_CYSMICON), 16);
  session->setScreenSize(SIZE{800, 600});
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_NE(GetSysColor(COLOR_3DFACE), GetSysColor(COLOR_WINDOW));
}

TEST_F(WindowTest, PropertiesAndCapture) {
  HWND h = topLevel();
  int token = 0;
  EXPECT_TRUE(SetPropA(h, "Velloc", &token));
  EXPECT_EQ(GetPropA(h, "VELLOC"), &token);
  EXPECT_EQ(RemovePropA(h, "velloc"), &token);
  EXPECT_EQ(GetPropA(h, "Velloc"), nullptr);
  HWND c = child(h, 1);
  SetCapture(c);
  EXPECT_EQ(GetCapture(), c);
  ReleaseCapture();
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(messagesOf(c, {WM_CAPTURECHANGED}).size(), 1u);
}

TEST_F(WindowTest, BackendHearsOfCreationBeforeChildrenAndOfDestructionAfterThem) {
  session->clearEvents();
  HWND top = topLevel();
  HWND c = child(top, 1);
  DestroyWindow(top);
  std::vector<std::pair<int, HWND>> lifecycle;
  for (const auto& e : session->events()) {
    if (e.kind == vl::ui::HeadlessBackend::Event::Kind::Created) lifecycle.emplace_back(0, e.hwnd);
    if (e.kind == vl::ui::HeadlessBackend::Event::Kind::Destroyed) lifecycle.emplace_back(1, e.hwnd);
  }
  EXPECT_EQ(lifecycle, (std::vector<std::pair<int, HWND>>{{0, top}, {0, c}, {1, c}, {1, top}}));
}

}  // namespace
}  // namespace vl::user::testing
