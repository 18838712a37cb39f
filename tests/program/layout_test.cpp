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
  CVellocDlg* dlg_ = nullptr;
};

TEST_F(LayoutTest, TheLogFillsTheClientAreaLessTwentyPixels) {
  struct Case {
    int w, h;
    RECT want;
  } cases[] = {
      {300, 200, {20, 20, 280, 180}},
      {40, 40, {20, 20, 20, 20}},      // zero extent
      {30, 10, {20, 20, 10, 0}},       // negative extent, passed on unchanged
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    setClientSize(c.w, c.h);
    const RECT r = editRectInClient();
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    if (c.want.right >= c.want.left && c.want.bottom >= c.want.top) {
      EXPECT_EQ(r.right, c.want.right);
      EXPECT_EQ(r.bottom, c.want.bottom);
    }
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

TEST_F(LayoutTest, AddNavigateLogWithoutTheLogEditDoesNothing) {
  CVellocDlg unshown;  // no window: no edit control
  unshown.AddNavigateLog("http://a/", "", "", "");
  HWND edit = ::GetDlgItem(dlg_->m_hWnd, IDC_EDIT_LOG);
  ::DestroyWindow(edit);
  dlg_->AddNavigateLog("http://a/", "", "", "");
  dlg_->LayoutLogEdit();
  SUCCEED();
}

}  // namespace
