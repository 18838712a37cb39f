/*
 * Drives Edit, Button and Static controls with window messages and simulated keyboard and mouse
 * input, then checks their text, selection, state and notifications. The controls are children of
 * one top-level parent, whose logged WM_COMMAND messages show what they reported to it. Simulated
 * input is followed by dispatchPending before a result is read, while a SendMessageA has done its
 * work when it returns. The message log accumulates, so tests clear it before the step whose
 * notifications they check.
 */
#include <gtest/gtest.h>

#include "kernel/resources.h"
#include "user_fixture.h"

namespace vl::user::testing {
namespace {

class ControlsTest : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    parent = topLevel();
  }
  HWND edit(DWORD style = WS_CHILD | WS_VISIBLE | ES_MULTILINE, const char* text = "") {
    return child(parent, 1000, {10, 10, 210, 110}, style, "Edit", text);
  }
  std::vector<std::pair<int, int>> notifications() {
    std::vector<std::pair<int, int>> out;
    for (const Logged& l : messageLog())
      if (l.hwnd == parent && l.msg == WM_COMMAND) out.emplace_back(LOWORD(l.wParam), HIWORD(l.wParam));
    return out;
  }
  std::pair<DWORD, DWORD> sel(HWND e) {
    DWORD a = 0, b = 0;
    // Both ends come back through the pointers as full DWORDs; the packed return value has just 16
    // bits for each.
    SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
  }
  HWND parent = nullptr;
};

TEST_F(ControlsTest, ReadOnlyEditRefusesTypingButTakesSetWindowText) {
  HWND e = edit(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_WANTRETURN, "log");
  SetFocus(e);
  input::typeText("xyz");
  input::pressKey(VK_BACK);
  input::pressKey(VK_DELETE);
  dispatchPending();
  EXPECT_EQ(windowText(e), "log");
  EXPECT_TRUE(SetWindowTextA(e, "new text"));
  EXPECT_EQ(windowText(e), "new text");
  SendMessageA(e, EM_SETREADONLY, FALSE, 0);
  EXPECT_FALSE(GetWindowLongA(e, GWL_STYLE) & ES_READONLY);
  SendMessageA(e, EM_SETSEL, 0, 0);
  input::typeText("+");
  dispatchPending();
  EXPECT_EQ(windowText(e), "+new text");
}

TEST_F(ControlsTest, TypingEditsAtTheCaretAndNotifiesTheParent) {
  HWND e = edit(WS_CHILD | WS_VISIBLE);
  SetFocus(e);
  messageLog().clear();
  input::typeText("ab");
  input::pressKey(VK_LEFT);
  input::typeText("X");
  input::pressKey(VK_END);
  input::pressKey(VK_BACK);
  dispatchPending();
  EXPECT_EQ(windowText(e), "aX");
  auto n = notifications();
  // The text goes a, ab, aXb, aX: three typed characters and one Backspace make four changes. Left
  // and End move the caret and send no EN_CHANGE.
  EXPECT_EQ(std::count(n.begin(), n.end(), std::make_pair(1000, static_cast<int>(EN_CHANGE))), 4);
}

TEST_F(ControlsTest, DoubleByteCharactersAreTypedAndErasedWhole) {
  HWND e = edit(WS_CHILD | WS_VISIBLE);
  SetFocus(e);
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xD1
  // escape.
  input::typeText("a\xC7\xD1" "b");  // a, HAN (two bytes), b
  dispatchPending();
  EXPECT_EQ(windowText(e), "a\xC7\xD1" "b");
  // Left steps over b to offset 3; Backspace must then take both bytes of the character, at 1 and
  // 2, and leave the caret at offset 1.
  input::pressKey(VK_LEFT);
  input::pressKey(VK_BACK);
  dispatchPending();
  EXPECT_EQ(windowText(e), "ab");
  EXPECT_EQ(sel(e), std::make_pair(DWORD{1}, DWORD{1}));
}

TEST_F(ControlsTest, SelectionMessages) {
  HWND e = edit(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, "0123456789");
  struct Case {
    int start, end;
    DWORD a, b;
  } cases[] = {{2, 5, 2, 5}, {5, 2, 2, 5}, {0, -1, 0, 10}, {3, 100, 3, 10}, {-1, 0, 10, 10}};
  // Reversed ends are put in order, an end of -1 or 100 stops at the text length of 10, and a
  // start of -1 drops the selection. That last case runs while 3 to 10 is still selected and
  // leaves an empty selection at 10.
  for (const Case& c : cases) {
    SendMessageA(e, EM_SETSEL, static_cast<WPARAM>(c.start), c.end);
    EXPECT_EQ(sel(e), std::make_pair(c.a, c.b)) << c.start << "," << c.end;
  }
  SendMessageA(e, EM_SETSEL, 2, 5);
  EXPECT_EQ(SendMessageA(e, EM_GETSEL, 0, 0), MAKELRESULT(2, 5));
  auto st = windowState(e);
  EXPECT_EQ(st->selStart, 2u);
  EXPECT_EQ(st->selEnd, 5u);
  // SetWindowText puts the caret at the start.
  SetWindowTextA(e, "abc");
  EXPECT_EQ(sel(e), std::make_pair(DWORD{0}, DWORD{0}));
}

TEST_F(ControlsTest, CopyPutsTheSelectedBytesOnTheClipboard) {
  HWND e = edit(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, " URL:\xC7\xD1\xFF\r\n");
  // The prefix is five bytes long, so 5 to 8 covers the two-byte character and the lone \xFF,
  // which has to reach the clipboard unchanged.
  SendMessageA(e, EM_SETSEL, 5, 8);
  SendMessageA(e, WM_COPY, 0, 0);
  EXPECT_EQ(session->clipboardText(), "\xC7\xD1\xFF");
  // Ctrl+A then Ctrl+C from the keyboard, in a read-only log.
  SetFocus(e);
  input::pressKey('A', false, true);
  input::pressKey('C', false, true);
  dispatchPending();
  EXPECT_EQ(session->clipboardText(), " URL:\xC7\xD1\xFF\r\n");
}

TEST_F(ControlsTest, ReplaceSelAndLines) {
  HWND e = edit(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, "one\r\ntwo");
  SendMessageA(e, EM_SETSEL, 0, 0);
  // EM_REPLACESEL works on a read-only edit, and an empty selection at 0 makes it an insertion at
  // the front.
  SendMessageA(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("zero\r\n"));
  EXPECT_EQ(windowText(e), "zero\r\none\r\ntwo");
  EXPECT_EQ(SendMessageA(e, EM_GETLINECOUNT, 0, 0), 3);
  // The lines start at 0, 6 and 11. EM_LINELENGTH takes a character offset, not a line number: 6
  // lies in the line "one", which has 3 characters without its break.
  EXPECT_EQ(SendMessageA(e, EM_LINEINDEX, 2, 0), 11);
  EXPECT_EQ(SendMessageA(e, EM_LINELENGTH, 6, 0), 3);
  EXPECT_EQ(SendMessageA(e, EM_LINEFROMCHAR, 12, 0), 2);
  SendMessageA(e, EM_LIMITTEXT, 5, 0);
  EXPECT_EQ(SendMessageA(e, EM_GETLIMITTEXT, 0, 0), 5);
}

TEST_F(ControlsTest, ButtonClickNotifiesTheParent) {
  HWND b = child(parent, IDOK, {10, 10, 85, 33}, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, "Button", "OK");
  messageLog().clear();
  input::click(b);
  dispatchPending();
  EXPECT_EQ(notifications(), (std::vector<std::pair<int, int>>{{IDOK, BN_CLICKED}}));
  EXPECT_EQ(GetFocus(), b);
  EXPECT_FALSE(windowState(b)->pushed);
  // Released outside: no click.
  messageLog().clear();
  // The press at 5, 5 is inside the 75 by 23 button and the release at x = 500 is outside, which
  // must undo the pushed state without a click.
  input::mouseButton(b, POINT{5, 5}, input::Button::Left, true);
  dispatchPending();
  EXPECT_TRUE(windowState(b)->pushed);
  input::mouseButton(b, POINT{500, 5}, input::Button::Left, false);
  dispatchPending();
  EXPECT_TRUE(notifications().empty());
  EXPECT_FALSE(windowState(b)->pushed);
  // A disabled button takes no click.
  EnableWindow(b, FALSE);
  input::click(b);
  dispatchPending();
  EXPECT_TRUE(notifications().empty());
  EnableWindow(b, TRUE);
  // BM_CLICK is sent, not queued, so its WM_COMMAND is already logged without a dispatchPending.
  SendMessageA(b, BM_CLICK, 0, 0);
  EXPECT_EQ(notifications(), (std::vector<std::pair<int, int>>{{IDOK, BN_CLICKED}}));
}

TEST_F(ControlsTest, CheckBoxes) {
  HWND c = child(parent, 7, {0, 0, 50, 20}, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, "Button", "check");
  EXPECT_EQ(SendMessageA(c, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  input::click(c);
  dispatchPending();
  EXPECT_EQ(SendMessageA(c, BM_GETCHECK, 0, 0), BST_CHECKED);
  CheckDlgButton(parent, 7, BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(parent, 7), static_cast<UINT>(BST_UNCHECKED));
}

TEST_F(ControlsTest, StaticsNotifyOnlyWithSsNotifyAndPassClicksOtherwise) {
  HWND quiet = child(parent, 1005, {0, 0, 100, 20}, WS_CHILD | WS_VISIBLE, "Static", "e-mail address");
  HWND loud = child(parent, 1007, {0, 30, 100, 50}, WS_CHILD | WS_VISIBLE | SS_NOTIFY, "Static", "blog address");
  messageLog().clear();
  input::click(quiet);
  input::click(loud);
  dispatchPending();
  EXPECT_EQ(notifications(), (std::vector<std::pair<int, int>>{{1007, STN_CLICKED}}));
  // The click on the plain static reached the dialog behind it.
  EXPECT_EQ(messagesOf(parent, {WM_LBUTTONDOWN}).size(), 1u);
  // The hyperlink control turns SS_NOTIFY on itself.
  SetWindowLongA(quiet, GWL_STYLE, GetWindowLongA(quiet, GWL_STYLE) | SS_NOTIFY);
  // Drops the earlier click on 1007, so that the list compared below holds just the one from 1005.
  messageLog().clear();
  input::click(quiet);
  dispatchPending();
  EXPECT_EQ(notifications(), (std::vector<std::pair<int, int>>{{1005, STN_CLICKED}}));
}

TEST_F(ControlsTest, IconStaticTakesItsIcon) {
  // The rectangle is 27 by 26 pixels, so the 32 by 32 read at the end has to come from the icon.
  HWND s = child(parent, -1, {7, 7, 34, 33}, WS_CHILD | WS_VISIBLE | SS_ICON, "Static", "");
  EXPECT_EQ(SendMessageA(s, STM_GETICON, 0, 0), 0);
  HICON icon = LoadIconA(nullptr, IDI_EXCLAMATION);
  ASSERT_TRUE(icon);
  EXPECT_EQ(SendMessageA(s, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0), 0);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(s, STM_GETICON, 0, 0)), icon);
  EXPECT_EQ(windowState(s)->controlIcon, icon);
  EXPECT_EQ(standardIconName(icon), "exclamation");
  RECT r;
  GetClientRect(s, &r);
  EXPECT_EQ(r.right, 32);  // an icon static takes the icon's size
  EXPECT_EQ(r.bottom, 32);
}

TEST_F(ControlsTest, ControlStateReachesTheBackend) {
  HWND e = edit();
  session->clearEvents();
  SetWindowTextA(e, "x");
  SendMessageA(e, EM_SETSEL, 0, 1);
  // The flags are gathered over the events, so it does not matter whether the text and selection
  // changes arrive together or apart.
  unsigned changes = 0;
  for (const auto& ev : session->events())
    if (ev.kind == vl::ui::HeadlessBackend::Event::Kind::Changed && ev.hwnd == e) changes |= ev.changes;
  EXPECT_TRUE(changes & kChangeText);
  EXPECT_TRUE(changes & kChangeControl);
}

}  // namespace
}  // namespace vl::user::testing
