/*
 * Tests a hyperlink control that takes over a plain static in a dialog built from an in-memory
 * template. The fixture resets the window system, creates the dialog and attaches an object that
 * records click messages, but the link stays detached until a test calls bind(). Tests then set
 * the text and URL, inject pointer input and dispatch what is pending. Results are read back from
 * window properties, the fake opener's runs and arguments, the collected beeps and the recorded
 * notes, so nothing has to be drawn or really opened.
 */
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../shell/fake_opener.h"
#include "base/codepage.h"
#include "mfc/afxwin.h"
#include "shell/shell.h"
#include "user/backend.h"
#include "user/dialog.h"
#include "user/inspect.h"
#include "user/input.h"
#include "user/loop.h"
#include "xhyperlink/XHyperLink.h"
#include "xhyperlink/presentation.h"

namespace {

using vl::shell::test::FakeOpener;
namespace px = vl::xhyperlink;

constexpr int kLinkId = 1005;

// A dialog like the About box: Tahoma 10, one plain static at 39,45 sized 126 x 11 units.
std::vector<BYTE> aboutLikeTemplate() {
  std::vector<BYTE> b;
  // Low byte first, as the template format needs: 0x0082 is stored as 82 00.
  auto word = [&](WORD w) {
    b.push_back(static_cast<BYTE>(w & 0xFF));
    b.push_back(static_cast<BYTE>(w >> 8));
  };
  auto dword = [&](DWORD d) {
    word(static_cast<WORD>(d & 0xFFFF));
    word(static_cast<WORD>(d >> 16));
  };
  auto text = [&](std::u16string_view s) {
    for (char16_t c : s) word(c);
    word(0);
  };
  // DS_SETFONT makes the point size and face name below part of the header; without it they would
  // be read as the start of the first item.
  dword(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
  dword(0);
  word(1);
  for (WORD v : {0, 0, 239, 93}) word(v);
  word(0);  // no menu
  word(0);  // the dialog class
  text(u"About...");
  word(10);
  text(u"Tahoma");
  while (b.size() % 4) b.push_back(0);
  // An item must start on a 4-byte boundary. The header now ends at 56 bytes, so no padding is
  // added, but a title or font name of another length can change that.
  dword(WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP);
  dword(0);
  for (WORD v : {39, 45, 126, 11}) word(v);
  word(kLinkId);
  // 0xFFFF says that the class is given as an ordinal, not a name; 0x0082 is the ordinal of
  // Static.
  word(0xFFFF);
  word(0x0082);
  text(u"e-mail address");
  word(0);
  return b;
}

INT_PTR CALLBACK plainDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The dialog's window object: records the registered click message.
class RecordingWnd : public CWnd {
 public:
  struct Note {
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Note> notes;

 protected:
  // The message number is registered at run time, so it is compared with an if and can't be a case
  // label. All other messages must go on to CWnd for the dialog to keep working.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == CXHyperLink::WM_XHYPERLINK_CLICKED) {
      notes.push_back({wParam, lParam});
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

class XHyperLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vl::user::resetWindowSystem();
    // The sink captures this fixture, so TearDown has to put the previous one back before the
    // fixture is gone.
    previousSink_ = vl::shell::setBeepSink([this](UINT type) { beeps.push_back(type); });
    const std::vector<BYTE> bytes = aboutLikeTemplate();
    hDlg = vl::user::createDialogIndirect(nullptr, bytes, nullptr, &plainDialogProc, 0);
    ASSERT_NE(hDlg, nullptr);
    ASSERT_TRUE(dialog.SubclassWindow(hDlg));
    hStatic = ::GetDlgItem(hDlg, kLinkId);
    ASSERT_NE(hStatic, nullptr);
  }
  void TearDown() override {
    // The link goes first, while its static still exists. The null check below covers a test that
    // destroyed the dialog itself and a SetUp that stopped before subclassing.
    link.reset();
    if (dialog.m_hWnd != nullptr) dialog.DestroyWindow();
    vl::user::resetWindowSystem();
    vl::shell::setBeepSink(previousSink_);
  }

  // DDX_Control attaches the object to the static on this first exchange. A failed ASSERT here
  // leaves only this helper; the calling test runs on.
  void bind() {
    CDataExchange dx(&dialog, FALSE);
    DDX_Control(&dx, kLinkId, *link);
    ASSERT_EQ(link->m_hWnd, hStatic);
  }
  // As the About box does it: the text first, then the URL.
  void showLink(const char* url) {
    ::SetWindowTextA(hStatic, url);
    // This call does the fitting; a change of text alone leaves the size as it was.
    link->SetLinkURL(url);
  }
  void click() {
    vl::user::input::click(hStatic);
    vl::user::dispatchPending();
  }
  HANDLE prop(const char* name) const { return ::GetPropA(hStatic, name); }
  // The colour is stored with a marker bit, so black, whose COLORREF is 0, can be told from a
  // missing property. EXPECT is used because ASSERT can't appear in a function that returns a
  // value.
  COLORREF textColor() const {
    HANDLE h = prop(px::kPropTextColor);
    EXPECT_NE(h, nullptr);
    EXPECT_TRUE(((UINT_PTR)h & px::kColorPresent) != 0);
    return px::decodeColor((UINT_PTR)h);
  }
  // GetWindowRect gives screen coordinates; mapping the rectangle as two points makes them
  // relative to the dialog's client area.
  RECT rectInDialog() const {
    RECT r{};
    ::GetWindowRect(hStatic, &r);
    ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<LPPOINT>(&r), 2);
    return r;
  }

  FakeOpener opener;
  std::vector<UINT> beeps;
  RecordingWnd dialog;
  // Held by pointer so that a test can destroy the link at a chosen moment, even after its window.
  std::unique_ptr<CXHyperLink> link = std::make_unique<CXHyperLink>();
  HWND hDlg = nullptr;
  HWND hStatic = nullptr;

 private:
  vl::shell::BeepSink previousSink_;
};

TEST_F(XHyperLinkTest, TakingTheStaticOverTurnsOnNotifyAndTheLinkLook) {
  EXPECT_EQ(::GetWindowLongA(hStatic, GWL_STYLE) & SS_NOTIFY, 0);
  bind();
  const LONG style = ::GetWindowLongA(hStatic, GWL_STYLE);
  // Without SS_NOTIFY a static lets the mouse through to its parent, so clicks and hovering would
  // never reach the link. The checks below show that the bit is added and the template's other
  // styles stay.
  EXPECT_NE(style & SS_NOTIFY, 0);
  EXPECT_EQ(style & SS_TYPEMASK, SS_LEFT);
  EXPECT_NE(style & WS_GROUP, 0);
  EXPECT_EQ(textColor(), CXHyperLink::kLinkColor);
  EXPECT_EQ(prop(px::kPropUnderline), nullptr);
  EXPECT_EQ((HCURSOR)prop(px::kPropCursor), ::LoadCursorA(nullptr, IDC_HAND));
  EXPECT_FALSE(link->IsVisited());
}

TEST_F(XHyperLinkTest, SetLinkURLFitsTheControlToItsTextAndKeepsItsTopLeft) {
  bind();
  const RECT before = rectInDialog();
  // 4 by 8 dialog units map to one average character, so units.right is its width in pixels and
  // units.bottom its height.
  RECT units{0, 0, 4, 8};  // one average character of the dialog's font
  ASSERT_TRUE(::MapDialogRect(hDlg, &units));

  showLink("mailto:dalvern@example.com");
  const RECT after = rectInDialog();
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.bottom - after.top, units.bottom);
  // The URL has 26 characters. The template's 126 units would be 31.5 characters, so the width
  // must change.
  EXPECT_EQ(after.right - after.left, 26 * units.right);
  EXPECT_NE(after.right - after.left, before.right - before.left);

  // Setting only the text does not refit.
  ::SetWindowTextA(hStatic, "mailto:x@y");
  EXPECT_EQ(rectInDialog().right, after.right);
}

TEST_F(XHyperLinkTest, WidthFollowsTheCharactersShown) {
  bind();
  auto widthOf = [&](const char* text) {
    showLink(text);
    const RECT r = rectInDialog();
    return r.right - r.left;
  };
  const int four = widthOf("abcd");
  EXPECT_GT(four, 0);
  EXPECT_EQ(widthOf("abcdefgh"), 2 * four);
  // Each of the two characters is twice as wide as a Latin letter, so 2 x 2 equals the width of
  // "abcd".
  EXPECT_EQ(widthOf("\xC7\xD1\xB1\xDB"), four);  // two double-byte characters
  EXPECT_EQ(widthOf("a&bcd"), four);             // the mnemonic '&' is not shown
  EXPECT_EQ(widthOf("a&&bc"), four);             // "&&" shows one '&'
  EXPECT_EQ(widthOf(""), 0);
}

TEST_F(XHyperLinkTest, SetLinkURLShowsTheURLAsTooltip) {
  bind();
  EXPECT_EQ(prop(px::kPropToolTip), nullptr);
  showLink("http://www.example.com/dalvern/");
  ASSERT_NE(prop(px::kPropToolTip), nullptr);
  EXPECT_STREQ(static_cast<const char*>(prop(px::kPropToolTip)), "http://www.example.com/dalvern/");
  EXPECT_EQ(link->GetLinkURL(), CString("http://www.example.com/dalvern/"));

  // Only the URL changes here, so the tooltip must follow it and not the shown text.
  link->SetLinkURL("mailto:other@example.com");
  EXPECT_STREQ(static_cast<const char*>(prop(px::kPropToolTip)), "mailto:other@example.com");
}

TEST_F(XHyperLinkTest, URLSetBeforeTheWindowExistsIsKeptAndShownOnceTakenOver) {
  link->SetLinkURL("http://before/");
  const RECT before = rectInDialog();
  bind();
  EXPECT_STREQ(static_cast<const char*>(prop(px::kPropToolTip)), "http://before/");
  const RECT after = rectInDialog();
  EXPECT_EQ(after.right - after.left, before.right - before.left);  // fitting needs SetLinkURL
}

struct OpenCase {
  // Becomes the suffix of the test's name, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
  const char* url;  // CP949, shown and opened
};

// Lets googletest print the case by name in its messages instead of dumping the struct's bytes.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class XHyperLinkOpenTest : public XHyperLinkTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(XHyperLinkOpenTest, ClickOpensExactlyTheShownStringAndMarksVisited) {
  bind();
  showLink(GetParam().url);
  click();
  auto args = opener.args();
  ASSERT_TRUE(args.has_value()) << vl::user::dumpWindowTree();
  // One argument means that no shell split or expanded the string: the blank, ";" and "$(id)" in
  // the shell_characters case arrive unchanged.
  ASSERT_EQ(args->size(), 1u);
  // The control holds CP949 text, while the opener is given UTF-8.
  EXPECT_EQ((*args)[0], vl::base::ansiToUtf8(GetParam().url));
  EXPECT_TRUE(link->IsVisited());
  EXPECT_EQ(textColor(), CXHyperLink::kVisitedColor);
  EXPECT_TRUE(beeps.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Links, XHyperLinkOpenTest,
    ::testing::Values(OpenCase{"mailto", "mailto:dalvern@example.com"},
                      OpenCase{"http", "http://www.example.com/dalvern/"},
                      OpenCase{"shell_characters", "http://x/a b;c$(id)'\"`"},
                      OpenCase{"korean", "http://x/\xC7\xD1\xB1\xDB"}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST_F(XHyperLinkTest, FailedOpenBeepsAndStaysUnvisited) {
  bind();
  showLink("mailto:dalvern@example.com");
  opener.exitWith(3);  // xdg-open: no handler for the scheme
  click();
  EXPECT_EQ(opener.runs(), 1);
  EXPECT_EQ(beeps, std::vector<UINT>{MB_ICONWARNING});
  EXPECT_FALSE(link->IsVisited());
  EXPECT_EQ(textColor(), CXHyperLink::kLinkColor);

  // A later successful open marks it visited, without another beep.
  opener.exitWith(0);
  click();
  EXPECT_EQ(opener.runs(), 2);
  EXPECT_EQ(beeps.size(), 1u);
  EXPECT_TRUE(link->IsVisited());
}

TEST_F(XHyperLinkTest, NoOpenerAtAllBeeps) {
  bind();
  showLink("http://x/");
  ::setenv("VELLOC_OPENER", opener.path("missing").c_str(), 1);
  // Here there is no program to start, unlike one that runs and exits with an error; both must end
  // in the same beep and an unvisited link.
  click();
  EXPECT_EQ(beeps, std::vector<UINT>{MB_ICONWARNING});
  EXPECT_FALSE(link->IsVisited());
}

TEST_F(XHyperLinkTest, ClickMessageIsRegisteredAndSentOnlyWhenEnabled) {
  // RegisterWindowMessage hands out values from 0xC000 up, and the same string gives the same
  // value, so a receiver can get the number by registering the name itself.
  EXPECT_GE(CXHyperLink::WM_XHYPERLINK_CLICKED, 0xC000u);
  EXPECT_EQ(::RegisterWindowMessageA("WM_XHYPERLINK_CLICKED"), CXHyperLink::WM_XHYPERLINK_CLICKED);

  bind();
  showLink("http://x/");
  click();
  EXPECT_EQ(opener.runs(), 1);
  EXPECT_TRUE(dialog.notes.empty());

  // With a null window the message goes to the link's parent, here the dialog.
  link->EnableNotify(nullptr, TRUE);
  click();
  ASSERT_EQ(dialog.notes.size(), 1u);
  EXPECT_EQ(dialog.notes[0].wParam, (WPARAM)kLinkId);
  EXPECT_EQ(dialog.notes[0].lParam, (LPARAM)hStatic);

  link->EnableNotify(nullptr, FALSE);
  click();
  EXPECT_EQ(dialog.notes.size(), 1u);
  // Three clicks gave three opens: notifying is added to opening and doesn't replace it.
  EXPECT_EQ(opener.runs(), 3);
}

TEST_F(XHyperLinkTest, ClickMessageGoesToTheWindowNamed) {
  bind();
  showLink("http://x/");
  RecordingWnd other;
  HWND hOther = ::CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(other.SubclassWindow(hOther));
  link->EnableNotify(&other, TRUE);
  click();
  EXPECT_EQ(other.notes.size(), 1u);
  EXPECT_TRUE(dialog.notes.empty());
  other.DestroyWindow();
}

TEST_F(XHyperLinkTest, HandCursorOverTheLinkOnly) {
  bind();
  showLink("http://x/");
  const HCURSOR hand = ::LoadCursorA(nullptr, IDC_HAND);
  // Starting over the dialog shows that the hand comes from moving onto the link and was not there
  // before.
  vl::user::input::mouseMove(hDlg, POINT{2, 2});
  EXPECT_NE(::GetCursor(), hand);

  vl::user::input::mouseMove(hStatic, POINT{2, 2});
  EXPECT_EQ(::GetCursor(), hand);
  EXPECT_EQ(vl::user::standardCursorName(::GetCursor()), vl::user::standardCursorName(hand));

  vl::user::input::mouseMove(hDlg, POINT{2, 2});
  EXPECT_NE(::GetCursor(), hand);

  // The control answers the message itself, whatever its parent would say.
  ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_TRUE(::SendMessageA(hStatic, WM_SETCURSOR, (WPARAM)hStatic, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
  EXPECT_EQ(::GetCursor(), hand);
}

TEST_F(XHyperLinkTest, UnderlinedOnlyWhileThePointerIsOver) {
  bind();
  showLink("http://x/");
  EXPECT_EQ(prop(px::kPropUnderline), nullptr);

  vl::user::input::mouseMove(hStatic, POINT{2, 2});
  vl::user::dispatchPending();
  EXPECT_NE(prop(px::kPropUnderline), nullptr);
  // A further move inside the control must keep the underline; only leaving removes it.
  vl::user::input::mouseMove(hStatic, POINT{3, 2});
  vl::user::dispatchPending();
  EXPECT_NE(prop(px::kPropUnderline), nullptr);

  vl::user::input::mouseLeave(hStatic);
  vl::user::dispatchPending();
  EXPECT_EQ(prop(px::kPropUnderline), nullptr);

  // Hovering again after a visit underlines in the visited colour.
  click();
  vl::user::input::mouseMove(hStatic, POINT{2, 2});
  vl::user::dispatchPending();
  EXPECT_NE(prop(px::kPropUnderline), nullptr);
  EXPECT_EQ(textColor(), CXHyperLink::kVisitedColor);
}

TEST_F(XHyperLinkTest, DialogDestroyedBeforeTheObjectLeavesItUsable) {
  bind();
  showLink("http://x/");
  dialog.DestroyWindow();
  // Destroying the dialog destroys its child static too, and the link must let go of the handle by
  // itself.
  EXPECT_EQ(link->m_hWnd, nullptr);
  link->SetLinkURL("http://y/");  // no window: kept, nothing to fit
  EXPECT_EQ(link->GetLinkURL(), CString("http://y/"));
  // Destroying the object without a window must work too; TearDown then finds both the link and
  // the dialog's handle null and skips them.
  link.reset();
}

}  // namespace
