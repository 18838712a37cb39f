/*
 * Builds dialogs from in-memory templates and checks their layout, focus, keyboard handling and
 * modal behaviour. Most tests share dialogProc, which writes what it receives into the global g
 * and takes its answers from there, so a test sets g before the message that needs it. Modeless
 * dialogs are driven by simulated input followed by dispatchPending. Modal ones block the test
 * inside DialogBoxIndirectParamA, so their input comes from session timers or from the dialog
 * procedure itself.
 */
#include <gtest/gtest.h>

#include "user/dialog.h"
#include "user_fixture.h"

namespace vl::user::testing {
namespace {

// Carries data both ways between a test and dialogProc. The procedure fills in initParam,
// initFocus and commands; initResult and endOnCancel are set by the test, to choose the answer to
// WM_INITDIALOG and whether IDCANCEL ends the dialog.
struct DialogLog {
  LPARAM initParam = 0;
  HWND initFocus = nullptr;
  std::vector<int> commands;
  INT_PTR initResult = TRUE;
  bool endOnCancel = true;
};
DialogLog g;

INT_PTR CALLBACK dialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      g.initParam = lParam;
      g.initFocus = reinterpret_cast<HWND>(wParam);
      return g.initResult;
    case WM_COMMAND:
      // BN_CLICKED is 0, so the IDOK and IDCANCEL that the dialog makes from Enter and Escape pass
      // this test just as real clicks do.
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;  // edit notifications
      g.commands.push_back(LOWORD(wParam));
      if (g.endOnCancel && LOWORD(wParam) == IDCANCEL) EndDialog(dlg, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

// The shape of the tracker dialog: a hidden default button and a read-only log edit.
TemplateBuilder trackerTemplate() {
  TemplateBuilder t(0x90CF0042, 0, 0, 174, 111, "Velloc - BeforeNavigate", "MS Sans Serif", 8, WS_EX_APPWINDOW);
  // Comes before the edit, so it is first in the tab order; being hidden, it must still be passed
  // over when the first focus is chosen.
  t.item(kButton, "Load a web browser", IDOK, 0x40010001, 103, 7, 71, 28);
  t.item(kEdit, "", 1000, 0x50B01804, 7, 7, 161, 97);
  return t;
}

// The shape of the About box: OK, Cancel and statics in Tahoma 10.
TemplateBuilder aboutTemplate() {
  TemplateBuilder t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 239, 93, "About...",
                    "Tahoma", 10);
  // OK and Cancel are the two tab stops here, so two Tabs from OK come round to OK again.
  t.item(kButton, "&OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 176, 7, 56, 16);
  t.item(kButton, "Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 176, 26, 56, 16);
  t.item(kStatic, "Velloc (BeforeNavigate)", 1004, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 39, 7, 126, 10);
  t.item(kStatic, "e-mail address", 1005, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 39, 45, 126, 11);
  return t;
}

class DialogTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    // g outlives the fixture, so commands or settings left by one test would otherwise show up in
    // the next.
    g = DialogLog{};
  }
  RECT clientOf(HWND h) {
    RECT r;
    GetClientRect(h, &r);
    return r;
  }
  RECT rectIn(HWND parent, HWND c) {
    RECT r;
    GetWindowRect(c, &r);
    // A null source window means screen coordinates, and the RECT is passed as its two corner
    // points, hence the count of 2.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
};

TEST_F(DialogTest, BuildsTheTrackerDialogFromItsTemplate) {
  TemplateBuilder t = trackerTemplate();
  HWND dlg = CreateDialogIndirectParamA(nullptr, t.pointer(), nullptr, dialogProc, 4321);
  ASSERT_TRUE(dlg);
  auto st = windowState(dlg);
  EXPECT_EQ(st->className, "#32770");
  EXPECT_TRUE(st->isDialog);
  EXPECT_EQ(st->text, "Velloc - BeforeNavigate");
  EXPECT_EQ(g.initParam, 4321);
  // DS_SYSMODAL makes it topmost; WS_VISIBLE shows it once WM_INITDIALOG has returned.
  EXPECT_TRUE(st->exStyle & WS_EX_TOPMOST);
  EXPECT_TRUE(st->exStyle & WS_EX_APPWINDOW);
  EXPECT_TRUE(IsWindowVisible(dlg));
  // MS Sans Serif 8: 6 x 13 base units. 174 x 111 units make a 261 x 180 client area.
  RECT cr = clientOf(dlg);
  EXPECT_EQ(cr.right, 261);
  EXPECT_EQ(cr.bottom, 180);
  RECT wr;
  GetWindowRect(dlg, &wr);
  EXPECT_EQ(wr.left, 0);  // kept on the screen, frame included
  EXPECT_EQ(wr.top, 0);
  HWND edit = GetDlgItem(dlg, 1000);
  ASSERT_TRUE(edit);
  EXPECT_EQ(windowState(edit)->className, "Edit");
  RECT er = rectIn(dlg, edit);
  // Units are rounded to the nearest pixel: 7 * 6 / 4 = 10.5 gives 11, and 7 * 13 / 8 = 11.375
  // gives 11. The width is converted by itself, 161 * 6 / 4 = 241.5 to 242; taking it from the
  // converted right edge, 252 - 11, would give 241.
  EXPECT_EQ(er.left, 11);
  EXPECT_EQ(er.top, 11);
  EXPECT_EQ(er.right - er.left, 242);
  EXPECT_EQ(er.bottom - er.top, 158);
  HWND ok = GetDlgItem(dlg, IDOK);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(IsWindowVisible(ok));  // no WS_VISIBLE in the template
  EXPECT_EQ(windowText(ok), "Load a web browser");
  // Tab order is template order.
  EXPECT_EQ(GetWindow(dlg, GW_CHILD), ok);
  EXPECT_EQ(GetWindow(ok, GW_HWNDNEXT), edit);
  DestroyWindow(dlg);
}

TEST_F(DialogTest, TahomaTenPointHasItsOwnBaseUnits) {
  TemplateBuilder t = aboutTemplate();
  HWND dlg = CreateDialogIndirectParamA(nullptr, t.pointer(), nullptr, dialogProc, 0);
  ASSERT_TRUE(dlg);
  RECT cr = clientOf(dlg);
  EXPECT_EQ(cr.right, 418);  // 239 * 7 / 4
  EXPECT_EQ(cr.bottom, 186);  // 93 * 16 / 8
  // Four horizontal units make one base width and eight vertical units one base height, so the
  // corners are one and two whole characters of 7 by 16.
  RECT r{4, 8, 8, 16};
  MapDialogRect(dlg, &r);
  EXPECT_EQ(r.left, 7);
  EXPECT_EQ(r.top, 16);
  EXPECT_EQ(r.right, 14);
  EXPECT_EQ(r.bottom, 32);
  // Not visible: the template has no WS_VISIBLE.
  EXPECT_FALSE(IsWindowVisible(dlg));
  EXPECT_FALSE(windowState(dlg)->exStyle & WS_EX_TOPMOST);
  EXPECT_TRUE(windowState(dlg)->exStyle & WS_EX_DLGMODALFRAME);
  auto font = fontInfo(windowState(dlg)->font);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->face, "Tahoma");
  EXPECT_EQ(font->pointSize, 10);
  EXPECT_EQ(windowState(GetDlgItem(dlg, IDOK))->font, windowState(dlg)->font);
  // This call takes no dialog and answers for the system font, so it stays at 8 by 16 while the
  // dialog uses 7 by 16.
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
}

TEST_F(DialogTest, UnknownFontsFallBackToAScaledSize) {
  TemplateBuilder t(WS_POPUP | DS_SETFONT, 0, 0, 40, 80, "", "Some Other Face", 12);
  HWND dlg = CreateDialogIndirectParamA(nullptr, t.pointer(), nullptr, dialogProc, 0);
  ASSERT_TRUE(dlg);
  // 12 pt at 96 dpi: a 19-pixel line, characters 9 pixels wide.
  RECT cr = clientOf(dlg);
  // Both sizes divide evenly, to 90 and 190, so rounding plays no part in this check.
  EXPECT_EQ(cr.right, 40 * 9 / 4);
  EXPECT_EQ(cr.bottom, 80 * 19 / 8);
}

TEST_F(DialogTest, FocusGoesToTheFirstTabStopOnlyWhenInitDialogReturnsTrue) {
  TemplateBuilder t = aboutTemplate();
  HWND dlg = CreateDialogIndirectParamA(nullptr, t.pointer(), nullptr, dialogProc, 0);
  EXPECT_EQ(g.initFocus, GetDlgItem(dlg, IDOK));
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDOK));
  DestroyWindow(dlg);
  // Has to be set before the dialog is created, because WM_INITDIALOG arrives during that call.
  g.initResult = FALSE;
  dlg = CreateDialogIndirectParamA(nullptr, t.pointer(), nullptr, dialogProc, 0);
  EXPECT_NE(GetFocus(), GetDlgItem(dlg, IDOK));
}

TEST_F(DialogTest, WithoutTabStopsTheFocusGoesToTheFirstControlThatTakesIt) {
  TemplateBuilder t = trackerTemplate();
  HWND dlg = CreateDialogIndirectParamA(nullptr, t.pointer(), nullptr, dialogProc, 0);
  // The default button is hidden; the edit has no WS_TABSTOP but takes the focus.
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 1000));
}

TEST_F(DialogTest, MalformedTemplatesAreRefused) {
  TemplateBuilder t = aboutTemplate();
  // Thirty bytes cannot hold the four items. The cut copy goes to the functions that take a byte
  // vector and so know its length; CreateDialogIndirectParamA gets a bare pointer and could not
  // tell where the data ends. Failure is null for a modeless dialog and -1 for a modal one.
  std::vector<BYTE> cut(t.bytes().begin(), t.bytes().begin() + 30);
  EXPECT_EQ(createDialogIndirect(nullptr, cut, nullptr, dialogProc, 0), nullptr);
  EXPECT_EQ(dialogBoxIndirect(nullptr, cut, nullptr, dialogProc, 0), -1);
  EXPECT_EQ(CreateDialogIndirectParamA(nullptr, nullptr, nullptr, dialogProc, 0), nullptr);
}

struct KeyCase {
  // Becomes part of the test's name, so it must be unique and made of characters googletest
  // accepts there.
  const char* name;
  std::function<void(HWND dlg)> act;
  std::vector<int> commands;
  int focusId;  // control expected to hold the focus afterwards (0: not checked)
};

class DialogKeys : public DialogTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeys, AreHandledByIsDialogMessage) {
  // Keeps the dialog alive after an IDCANCEL, so that the focus can still be checked once the
  // input has been handled.
  g.endOnCancel = false;
  TemplateBuilder t = aboutTemplate();
  HWND dlg = CreateDialogIndirectParamA(nullptr, t.pointer(), nullptr, dialogProc, 0);
  ShowWindow(dlg, SW_SHOW);
  ASSERT_EQ(GetFocus(), GetDlgItem(dlg, IDOK));
  GetParam().act(dlg);
  dispatchPending();  // applies IsDialogMessage for the active dialog
  EXPECT_EQ(g.commands, GetParam().commands);
  if (GetParam().focusId) {
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), GetParam().focusId);
  }
}

// Each case starts with the focus on OK. Enter presses the focused button, so after a Tab it gives
// IDCANCEL although OK is the default. Escape sends IDCANCEL and leaves the focus alone, while a
// click on Cancel also moves it there. Shift+Tab from OK wraps backwards to Cancel.
INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeys,
    ::testing::Values(
        KeyCase{"escape", [](HWND) { input::pressKey(VK_ESCAPE); }, {IDCANCEL}, IDOK},
        KeyCase{"enterOnTheDefaultButton", [](HWND) { input::pressKey(VK_RETURN); }, {IDOK}, IDOK},
        KeyCase{"tabThenEnterClicksTheFocusedButton", [](HWND) { input::pressKey(VK_TAB); input::pressKey(VK_RETURN); },
                {IDCANCEL}, IDCANCEL},
        KeyCase{"tabWrapsAround", [](HWND) { input::pressKey(VK_TAB); input::pressKey(VK_TAB); }, {}, IDOK},
        KeyCase{"shiftTabGoesBack", [](HWND) { input::pressKey(VK_TAB, true); }, {}, IDCANCEL},
        KeyCase{"closeBox", [](HWND dlg) { input::closeBox(dlg); }, {IDCANCEL}, 0},
        KeyCase{"altF4", [](HWND) { input::pressKey(VK_F4, false, false, true); }, {IDCANCEL}, 0},
        KeyCase{"spaceOnAButton", [](HWND) { input::pressKey(VK_SPACE); }, {IDOK}, IDOK},
        KeyCase{"clickCancel", [](HWND dlg) { input::click(GetDlgItem(dlg, IDCANCEL)); }, {IDCANCEL}, IDCANCEL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, TabMovesTheDefaultLookWithTheFocus) {
  g.endOnCancel = false;
  TemplateBuilder t = aboutTemplate();
  HWND dlg = CreateDialogIndirectParamA(nullptr, t.pointer(), nullptr, dialogProc, 0);
  HWND ok = GetDlgItem(dlg, IDOK), cancel = GetDlgItem(dlg, IDCANCEL);
  EXPECT_TRUE(windowState(ok)->defaultButton);
  input::pressKey(VK_TAB);
  dispatchPending();
  EXPECT_FALSE(windowState(ok)->defaultButton);
  EXPECT_TRUE(windowState(cancel)->defaultButton);
  EXPECT_EQ(LOWORD(SendMessageA(dlg, DM_GETDEFID, 0, 0)), IDOK);  // the dialog's default stays OK
}

TEST_F(DialogTest, EnterWithoutADefaultButtonSendsIdOk) {
  TemplateBuilder t(WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 0, 100, 50, "");
  t.item(kEdit, "", 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 50, 12);
  HWND dlg = CreateDialogIndirectParamA(nullptr, t.pointer(), nullptr, dialogProc, 0);
  // No default id is set and the template has no IDOK control, yet Enter in the edit must still
  // produce the IDOK command.
  EXPECT_EQ(SendMessageA(dlg, DM_GETDEFID, 0, 0), 0);
  input::pressKey(VK_RETURN);
  dispatchPending();
  EXPECT_EQ(g.commands, (std::vector<int>{IDOK}));
}

TEST_F(DialogTest, EnterInTheTrackerLogStaysInTheEditAndEscapeCancels) {
  g.endOnCancel = false;
  TemplateBuilder t = trackerTemplate();
  HWND dlg = CreateDialogIndirectParamA(nullptr, t.pointer(), nullptr, dialogProc, 0);
  ASSERT_EQ(GetFocus(), GetDlgItem(dlg, 1000));
  // The edit takes the key but, being read-only, adds no line break, so both the command list and
  // the text stay empty.
  input::pressKey(VK_RETURN);
  dispatchPending();
  EXPECT_TRUE(g.commands.empty());  // ES_WANTRETURN: the read-only edit takes Enter
  EXPECT_EQ(windowText(GetDlgItem(dlg, 1000)), "");
  input::pressKey(VK_ESCAPE);
  dispatchPending();
  EXPECT_EQ(g.commands, (std::vector<int>{IDCANCEL}));
}

TEST_F(DialogTest, DisabledCancelStopsEscapeAndTheCloseBox) {
  g.endOnCancel = false;
  TemplateBuilder t = aboutTemplate();
  HWND dlg = CreateDialogIndirectParamA(nullptr, t.pointer(), nullptr, dialogProc, 0);
  ShowWindow(dlg, SW_SHOW);
  // Escape and WM_CLOSE both act as the Cancel button, so disabling it has to silence the two of
  // them.
  EnableWindow(GetDlgItem(dlg, IDCANCEL), FALSE);
  input::pressKey(VK_ESCAPE);
  SendMessageA(dlg, WM_CLOSE, 0, 0);
  dispatchPending();
  EXPECT_TRUE(g.commands.empty());
}

TEST_F(DialogTest, TabSkipsHiddenAndDisabledControls) {
  TemplateBuilder t(WS_POPUP | DS_SETFONT, 0, 0, 100, 100, "");
  t.item(kButton, "a", 1, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10);
  t.item(kButton, "b", 2, WS_CHILD | WS_TABSTOP, 0, 0, 10, 10);
  t.item(kButton, "c", 3, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_DISABLED, 0, 0, 10, 10);
  t.item(kStatic, "d", 4, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10);
  t.item(kButton, "e", 5, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10);
  // Of the five controls b is hidden, c is disabled and d is no tab stop, which leaves a and e as
  // neighbours in both directions. The dialog itself is never shown, so the search must go by a
  // control's own style: IsWindowVisible would call a hidden too.
  HWND dlg = CreateDialogIndirectParamA(nullptr, t.pointer(), nullptr, dialogProc, 0);
  HWND a = GetDlgItem(dlg, 1), e = GetDlgItem(dlg, 5);
  EXPECT_EQ(GetNextDlgTabItem(dlg, nullptr, FALSE), a);
  EXPECT_EQ(GetNextDlgTabItem(dlg, a, FALSE), e);
  EXPECT_EQ(GetNextDlgTabItem(dlg, e, FALSE), a);
  EXPECT_EQ(GetNextDlgTabItem(dlg, a, TRUE), e);
}

TEST_F(DialogTest, ItemHelpers) {
  TemplateBuilder t = aboutTemplate();
  HWND dlg = CreateDialogIndirectParamA(nullptr, t.pointer(), nullptr, dialogProc, 0);
  EXPECT_TRUE(SetDlgItemTextA(dlg, 1005, "mailto:someone@example.org"));
  char buf[64];
  EXPECT_EQ(GetDlgItemTextA(dlg, 1005, buf, sizeof buf), 26u);
  EXPECT_STREQ(buf, "mailto:someone@example.org");
  EXPECT_EQ(SendDlgItemMessageA(dlg, 1005, WM_GETTEXTLENGTH, 0, 0), 26);
  EXPECT_FALSE(SetDlgItemTextA(dlg, 4242, "x"));
  // A missing control must also empty the buffer, which still holds the address read above.
  EXPECT_EQ(GetDlgItemTextA(dlg, 4242, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
  // TRUE marks the value as signed; without it the cast -12 would be written as a large positive
  // number.
  SetDlgItemInt(dlg, 1004, static_cast<UINT>(-12), TRUE);
  BOOL ok = FALSE;
  EXPECT_EQ(static_cast<int>(GetDlgItemInt(dlg, 1004, &ok, TRUE)), -12);
  EXPECT_TRUE(ok);
}

TEST_F(DialogTest, DialogLongsHoldTheProcedureAndResult) {
  TemplateBuilder t = aboutTemplate();
  HWND dlg = CreateDialogIndirectParamA(nullptr, t.pointer(), nullptr, dialogProc, 0);
  EXPECT_EQ(GetWindowLongPtrA(dlg, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(&dialogProc));
  SetWindowLongPtrA(dlg, DWLP_USER, 99);
  EXPECT_EQ(GetWindowLongPtrA(dlg, DWLP_USER), 99);
  SetWindowLongPtrA(dlg, DWLP_MSGRESULT, 5);
  EXPECT_EQ(GetWindowLongPtrA(dlg, DWLP_MSGRESULT), 5);
}

TEST_F(DialogTest, ModalDialogDisablesItsOwnerAndReturnsTheEndCode) {
  HWND owner = topLevel();
  TemplateBuilder t = aboutTemplate();
  bool ownerDisabledInside = false;
  bool dialogShown = false;
  // DialogBoxIndirectParamA does not return until the dialog ends, so the state inside it is
  // sampled by a timer that the modal loop runs. The captured flags are still alive then, and the
  // Escape at the end is what lets the call return.
  session->after(Millis(300), [&] {
    HWND dlg = GetActiveWindow();
    ownerDisabledInside = !IsWindowEnabled(owner);
    dialogShown = IsWindowVisible(dlg) && windowState(dlg)->owner == owner;
    input::pressKey(VK_ESCAPE);
  });
  INT_PTR r = DialogBoxIndirectParamA(nullptr, t.pointer(), owner, dialogProc, 0);
  EXPECT_EQ(r, IDCANCEL);
  EXPECT_TRUE(ownerDisabledInside);
  EXPECT_TRUE(dialogShown);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetActiveWindow(), owner);
  for (HWND h : topLevelWindows()) EXPECT_TRUE(h == owner) << dumpWindowTree();
}

TEST_F(DialogTest, EndDialogDuringInitDialogEndsTheModalLoopAtOnce) {
  TemplateBuilder t = aboutTemplate();
  INT_PTR r = DialogBoxIndirectParamA(
      nullptr, t.pointer(), nullptr,
      [](HWND dlg, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        // The dialog is ended while it is still being created, so the modal loop must notice this
        // and not wait for a message.
        if (msg == WM_INITDIALOG) EndDialog(dlg, 77);
        return FALSE;
      },
      0);
  EXPECT_EQ(r, 77);
  EXPECT_TRUE(topLevelWindows().empty());
}

TEST_F(DialogTest, TimersTickInsideTheModalLoop) {
  // Static because a lambda used as a dialog procedure cannot capture. The initializer runs once
  // per process, so the assignment below is what resets the count if the test is repeated.
  static int ticks = 0;
  ticks = 0;
  TemplateBuilder t = aboutTemplate();
  INT_PTR r = DialogBoxIndirectParamA(
      nullptr, t.pointer(), nullptr,
      [](HWND dlg, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        if (msg == WM_INITDIALOG) SetTimer(dlg, 1, 1000, nullptr);
        // The message is tested first, so other messages do not advance the count.
        if (msg == WM_TIMER && ++ticks == 3) EndDialog(dlg, 3);
        return FALSE;
      },
      0);
  EXPECT_EQ(r, 3);
  EXPECT_EQ(ticks, 3);
}

TEST_F(DialogTest, QuitEndsTheModalLoopAndStaysPosted) {
  TemplateBuilder t = aboutTemplate();
  // The quit reaches the modal loop, which gives up with -1 and must leave the quit for the loop
  // outside: GetMessageA then returns FALSE with the exit code 5.
  session->after(Millis(10), [] { PostQuitMessage(5); });
  INT_PTR r = DialogBoxIndirectParamA(nullptr, t.pointer(), nullptr, dialogProc, 0);
  EXPECT_EQ(r, -1);
  MSG m;
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.wParam, 5u);
}

}  // namespace
}  // namespace vl::user::testing
