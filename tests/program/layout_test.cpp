// The tracker dialog's geometry: the log fitted to the client area, the placement over the
// browser's right edge.
#include <gtest/gtest.h>

#include <optional>

#include "VellocDlg.h"
#include "browser_double.h"
#include "headless_fixture.h"

namespace {

class LayoutTest : public vl::test::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    dlg_ = new CVellocDlg;
    ASSERT_TRUE(dlg_->Create(IDD_VELLOC_DIALOG));  // no browser: the start fails and is reported
  }
  void TearDown() override {
    dlg_->DestroyWindow();
    delete dlg_;
    HeadlessTest::TearDown();
  }
  // Sizes the dialog so that its client area is w x h.
  void setClientSize(int w, int h) {
    RECT rc{0, 0, w, h};
    ::AdjustWindowRectEx(&rc, dlg_->GetStyle(), FALSE, dlg_->GetExStyle());
    dlg_->MoveWindow(0, 0, rc.right - rc.left, rc.bottom - rc.top);
    RECT client{};
    dlg_->GetClientRect(&client);
    ASSERT_EQ(client.right, w);
    ASSERT_EQ(client.bottom, h);
  }
  RECT editRectInClient() {
    HWND edit = ::GetDlgItem(dlg_->m_hWnd, IDC_EDIT_LOG);
    RECT rc{};
    ::GetWindowRect(edit, &rc);
    POINT tl{rc.left, rc.top}, br{rc.right, rc.bottom};
    ::ScreenToClient(dlg_->m_hWnd, &tl);
    ::ScreenToClient(dlg_->m_hWnd, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
  }
  // Where the window system puts a child of the dialog moved with exactly these values.
  RECT placedAs(int x, int y, int cx, int cy) {
    HWND probe = ::CreateWindowExA(0, "Static", "", WS_CHILD, 0, 0, 1, 1, dlg_->m_hWnd, nullptr, nullptr, nullptr);
    ::MoveWindow(probe, x, y, cx, cy, TRUE);
    RECT rc{};
    ::GetWindowRect(probe, &rc);
    ::DestroyWindow(probe);
    POINT tl{rc.left, rc.top}, br{rc.right, rc.bottom};
    ::ScreenToClient(dlg_->m_hWnd, &tl);
    ::ScreenToClient(dlg_->m_hWnd, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
  }
  CVellocDlg* dlg_ = nullptr;
};

TEST_F(LayoutTest, TheLogFillsTheClientAreaLessTwentyPixels) {
  struct Case {
    int w, h;
    std::optional<RECT> want;  // none: as the window system places a child given 20, 20, w - 40, h - 40
  } cases[] = {
      {300, 200, RECT{20, 20, 280, 180}},
      {30, 10, std::nullopt},   // both extents negative, passed on unchanged
      {300, 200, RECT{20, 20, 280, 180}},
      {25, 300, std::nullopt},  // the width alone negative
      {40, 40, RECT{20, 20, 20, 20}},  // zero extents
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    setClientSize(c.w, c.h);
    const RECT want = c.want ? *c.want : placedAs(20, 20, c.w - 40, c.h - 40);
    const RECT r = editRectInClient();
    EXPECT_EQ(r.left, want.left);
    EXPECT_EQ(r.top, want.top);
    EXPECT_EQ(r.right, want.right);
    EXPECT_EQ(r.bottom, want.bottom);
  }
}

TEST_F(LayoutTest, PlacedOverTheBrowsersRightEdge) {
  struct Case {
    RECT browser;
    int clientW, clientH;
    POINT want;
  } cases[] = {
      {{100, 50, 900, 650}, 240, 180, {660, 260}},
      {{100, 50, 900, 150}, 240, 181, {660, 90}},   // shorter than the dialog: |100 - 181| / 2 = 40
      {{0, 10, 500, 190}, 240, 180, {260, 10}},     // as high as the dialog
      {{-400, 10, 500, 190}, 240, 180, {260, 10}},  // left takes no part
  };
  for (const auto& c : cases) {
    setClientSize(c.clientW, c.clientH);
    dlg_->PlaceBesideBrowser(c.browser.left, c.browser.top, c.browser.right, c.browser.bottom);
    RECT rc{};
    dlg_->GetWindowRect(&rc);
    EXPECT_EQ(rc.left, c.want.x);
    EXPECT_EQ(rc.top, c.want.y);
    // The outer size becomes the former client size.
    EXPECT_EQ(rc.right - rc.left, c.clientW);
    EXPECT_EQ(rc.bottom - rc.top, c.clientH);
  }
}

TEST_F(LayoutTest, TheLogFollowsTheDialogWhenItIsPlaced) {
  setClientSize(240, 180);
  dlg_->PlaceBesideBrowser(100, 50, 900, 650);
  RECT client{};
  dlg_->GetClientRect(&client);
  const RECT r = editRectInClient();
  EXPECT_EQ(r.right - r.left, client.right - 40);
  EXPECT_EQ(r.bottom - r.top, client.bottom - 40);
}

TEST_F(LayoutTest, TheNotificationsChangeNothing) {
  RECT before{};
  dlg_->GetWindowRect(&before);
  dlg_->OnBrowserRefresh("http://a/", "x=1", "H: v\r\n");
  dlg_->OnBrowserDocumentComplete("http://a/");
  RECT after{};
  dlg_->GetWindowRect(&after);
  EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(::GetWindowTextLengthA(::GetDlgItem(dlg_->m_hWnd, IDC_EDIT_LOG)), 0);
}

// Without its edit the log goes nowhere: not into another dialog's edit, not into a window's
// text, and nothing is created or moved in its place.
TEST_F(LayoutTest, AddNavigateLogWithoutTheLogEditDoesNothing) {
  HWND edit = ::GetDlgItem(dlg_->m_hWnd, IDC_EDIT_LOG);
  dlg_->AddNavigateLog("http://first/", "", "", "");
  const std::string logged = textOf(edit);
  ASSERT_EQ(logged.rfind(" URL:http://first/\r\n", 0), 0u);  // with its edit, the record is written
  const std::string caption = textOf(dlg_->m_hWnd);
  const RECT dialogRect = windowRectOf(dlg_->m_hWnd);
  const auto topLevels = vl::user::topLevelWindows();

  CVellocDlg unshown;  // no window, so no edit
  unshown.AddNavigateLog("http://unshown/", "", "", "");
  EXPECT_EQ(textOf(edit), logged);

  ::DestroyWindow(edit);
  ASSERT_EQ(::GetDlgItem(dlg_->m_hWnd, IDC_EDIT_LOG), nullptr);
  dlg_->AddNavigateLog("http://gone/", "", "", "");
  dlg_->LayoutLogEdit();

  EXPECT_EQ(::GetDlgItem(dlg_->m_hWnd, IDC_EDIT_LOG), nullptr);
  EXPECT_EQ(textOf(dlg_->m_hWnd), caption);
  const RECT after = windowRectOf(dlg_->m_hWnd);
  EXPECT_EQ(memcmp(&after, &dialogRect, sizeof after), 0);
  EXPECT_EQ(vl::user::topLevelWindows(), topLevels);
  for (HWND child : vl::user::childWindows(dlg_->m_hWnd)) {
    SCOPED_TRACE(vl::user::dumpWindowTree());
    EXPECT_EQ(textOf(child).find("URL:"), std::string::npos);
  }
}

}  // namespace
