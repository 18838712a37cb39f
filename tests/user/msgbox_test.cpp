#include <gtest/gtest.h>
#include <unistd.h>

#include "user_fixture.h"

namespace vl::user::testing {
namespace {

class MessageBoxTest : public UserTest {};

TEST_F(MessageBoxTest, IsRecordedWithItsBytesAndAnsweredOkByDefault) {
  HWND owner = topLevel();
  const char* text = "\xC3\xDF\xC0\xFB IE \xC1\xBE\xB7\xE1";
  EXPECT_EQ(MessageBoxA(owner, text, "velloc", MB_OK | MB_ICONEXCLAMATION), IDOK);
  ASSERT_EQ(session->messageBoxes().size(), 1u);
  const auto& r = session->messageBoxes()[0];
  EXPECT_EQ(r.text, text);
  EXPECT_EQ(r.caption, "velloc");
  EXPECT_EQ(r.type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
  EXPECT_EQ(r.owner, owner);
  EXPECT_TRUE(r.ownerDisabled);
  EXPECT_EQ(r.icon, "exclamation");
  EXPECT_FALSE(r.open);
  EXPECT_EQ(r.result, IDOK);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(IsWindow(r.hwnd));
  EXPECT_EQ(GetActiveWindow(), owner);
}

struct IconCase {
  UINT flags;
  const char* icon;
};

class MessageBoxIcons : public MessageBoxTest, public ::testing::WithParamInterface<IconCase> {};

TEST_P(MessageBoxIcons, ShowTheIconTheFlagsAskFor) {
  MessageBoxA(nullptr, "x", nullptr, GetParam().flags);
  ASSERT_EQ(session->messageBoxes().size(), 1u);
  EXPECT_EQ(session->messageBoxes()[0].icon, GetParam().icon);
  EXPECT_EQ(session->messageBoxes()[0].caption, "Error");
}

INSTANTIATE_TEST_SUITE_P(Flags, MessageBoxIcons,
                         ::testing::Values(IconCase{MB_OK, ""}, IconCase{MB_ICONEXCLAMATION, "exclamation"},
                                           IconCase{MB_ICONHAND, "hand"}, IconCase{MB_ICONQUESTION, "question"},
                                           IconCase{MB_ICONASTERISK, "asterisk"}));

TEST_F(MessageBoxTest, ShowsTextCaptionAndButtonsAsWindows) {
  HWND owner = topLevel();
  session->setMessageBoxResponder([](const vl::ui::MessageBoxRecord&) {
    vl::ui::MessageBoxAnswer a;
    a.answer = false;
    return a;
  });
  bool checked = false;
  session->after(Millis(100), [&] {
    auto open = session->openMessageBoxes();
    ASSERT_EQ(open.size(), 1u);
    HWND box = open[0];
    auto st = windowState(box);
    EXPECT_TRUE(st->isMessageBox);
    EXPECT_TRUE(st->shown);
    EXPECT_EQ(st->owner, owner);
    EXPECT_EQ(st->text, "caption");
    EXPECT_EQ(windowText(GetDlgItem(box, 0xFFFF)), "line one\nline two");
    EXPECT_EQ(windowText(GetDlgItem(box, IDYES)), "&Yes");
    EXPECT_EQ(windowText(GetDlgItem(box, IDNO)), "&No");
    EXPECT_EQ(GetDlgItem(box, IDOK), nullptr);
    EXPECT_EQ(GetFocus(), GetDlgItem(box, IDNO));  // MB_DEFBUTTON2
    EXPECT_FALSE(IsWindowEnabled(owner));
    // The owner takes no input while the box is open.
    input::closeBox(owner);
    checked = true;
    session->answerMessageBox(box, IDYES);
  });
  EXPECT_EQ(MessageBoxA(owner, "line one\nline two", "caption", MB_YESNO | MB_DEFBUTTON2), IDYES);
  EXPECT_TRUE(checked);
  dispatchPending();
  EXPECT_TRUE(IsWindow(owner));
}

struct AnswerCase {
  const char* name;
  UINT type;
  std::function<void(HWND box)> act;
  int result;
};

class MessageBoxAnswers : public MessageBoxTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(MessageBoxAnswers, EndTheBoxWithTheRightCode) {
  session->setMessageBoxResponder([](const vl::ui::MessageBoxRecord&) {
    vl::ui::MessageBoxAnswer a;
    a.answer = false;
    return a;
  });
  session->after(Millis(10), [&] { GetParam().act(session->openMessageBoxes().at(0)); });
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", GetParam().type), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MessageBoxAnswers,
    ::testing::Values(
        AnswerCase{"enterOk", MB_OK, [](HWND) { input::pressKey(VK_RETURN); }, IDOK},
        AnswerCase{"escapeOnOkBoxIsOk", MB_OK, [](HWND) { input::pressKey(VK_ESCAPE); }, IDOK},
        AnswerCase{"closeBoxOnOkBoxIsOk", MB_OK, [](HWND b) { input::closeBox(b); }, IDOK},
        AnswerCase{"escapeCancels", MB_OKCANCEL, [](HWND) { input::pressKey(VK_ESCAPE); }, IDCANCEL},
        AnswerCase{"tabThenEnter", MB_OKCANCEL, [](HWND) { input::pressKey(VK_TAB); input::pressKey(VK_RETURN); }, IDCANCEL},
        AnswerCase{"clickNo", MB_YESNOCANCEL, [](HWND b) { input::click(GetDlgItem(b, IDNO)); }, IDNO},
        AnswerCase{"retry", MB_RETRYCANCEL, [](HWND b) { vl::ui::HeadlessBackend* be = static_cast<vl::ui::HeadlessBackend*>(&vl::user::backend()); be->answerMessageBox(b, IDRETRY); }, IDRETRY}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageBoxTest, EscapeOnAYesNoBoxDoesNotCloseIt) {
  session->setMessageBoxResponder([](const vl::ui::MessageBoxRecord&) {
    vl::ui::MessageBoxAnswer a;
    a.answer = false;
    return a;
  });
  session->after(Millis(10), [] { input::pressKey(VK_ESCAPE); });
  session->after(Millis(20), [this] {
    EXPECT_EQ(session->openMessageBoxes().size(), 1u);
    input::pressKey(VK_RETURN);
  });
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_YESNO), IDYES);
}

TEST_F(MessageBoxTest, TimersFdsAndPostedMessagesKeepRunningWhileItIsOpen) {
  HWND owner = topLevel();
  static int ticks = 0;
  ticks = 0;
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_TIMER) ++ticks;
    return DefWindowProcA(h, m, w, l);
  };
  wc.lpszClassName = "TickCounter";
  RegisterClassA(&wc);
  HWND counter = CreateWindowExA(0, "TickCounter", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  SetTimer(counter, 1, 1000, nullptr);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string served;
  watchFd(fds[0], [&] {
    char c;
    if (::read(fds[0], &c, 1) == 1) served.push_back(c);
  });
  // The browser's events arrive while the box is open; the user answers after 5.5 s.
  session->setMessageBoxResponder([](const vl::ui::MessageBoxRecord&) {
    vl::ui::MessageBoxAnswer a;
    a.delay = Millis(5500);
    return a;
  });
  session->after(Millis(1500), [&] { ASSERT_EQ(::write(fds[1], "e", 1), 1); });
  session->after(Millis(2500), [&] { PostMessageA(owner, WM_USER + 5, 0, 0); });
  long long start = vl::user::now().count();
  EXPECT_EQ(MessageBoxA(owner, "\xC3\xDF\xC0\xFB IE \xC1\xBE\xB7\xE1", "velloc", MB_OK), IDOK);
  EXPECT_EQ(vl::user::now().count() - start, 5500);
  EXPECT_EQ(ticks, 5);
  EXPECT_EQ(served, "e");
  EXPECT_EQ(messagesOf(owner, {WM_USER + 5}).size(), 1u);
  unwatchFd(fds[0]);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(MessageBoxTest, NestedBoxesFromATimerAreEachRecorded) {
  HWND owner = topLevel();
  static bool shownOnce = false;
  shownOnce = false;
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_TIMER && !shownOnce) {
      shownOnce = true;
      KillTimer(h, 1);
      MessageBoxA(h, "from the timer", "velloc", MB_OK);
    }
    return DefWindowProcA(h, m, w, l);
  };
  wc.lpszClassName = "TimerBox";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "TimerBox", "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  SetTimer(w, 1, 1000, nullptr);
  session->setMessageBoxResponder([](const vl::ui::MessageBoxRecord& r) {
    vl::ui::MessageBoxAnswer a;
    a.delay = r.text == "outer" ? Millis(3000) : Millis(0);
    return a;
  });
  MessageBoxA(owner, "outer", "velloc", MB_OK);
  ASSERT_EQ(session->messageBoxes().size(), 2u);
  EXPECT_EQ(session->messageBoxes()[0].text, "outer");
  EXPECT_EQ(session->messageBoxes()[1].text, "from the timer");
  EXPECT_EQ(session->messageBoxes()[1].owner, w);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_TRUE(IsWindowEnabled(w));
}

}  // namespace
}  // namespace vl::user::testing
