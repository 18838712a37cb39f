// CXHyperLink on Windows, where it draws itself: the link colour, the underline while the pointer
// is over it, the hand cursor, the tooltip with the URL, the click that opens the URL with the
// shell, and the visited colour after it.
#include <gtest/gtest.h>

#include <string>

#include "message_boxes.h"
#include "resource.h"
#include "xhyperlink/XHyperLink.h"

#include <commctrl.h>

namespace {

// The About box's template, its two links bound as the program binds them.
class LinkDialog : public CDialog {
 public:
  LinkDialog() : CDialog(IDD_ABOUTBOX) {}
  CXHyperLink m_email;
  CXHyperLink m_blog;
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Control(pDX, IDC_LINK_EMAIL, m_email);
    DDX_Control(pDX, IDC_LINK_BLOG, m_blog);
  }
};

std::string folderOfThisProgram() {
  char exe[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string dir(exe);
  dir.resize(dir.rfind('\\') + 1);
  return dir;
}

class LinkTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dlg_.Create(IDD_ABOUTBOX));
    ::SetWindowPos(dlg_.m_hWnd, HWND_TOPMOST, 50, 50, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  }
  void TearDown() override { dlg_.DestroyWindow(); }

  HWND link() { return dlg_.m_blog.m_hWnd; }
  // Paints the control now and counts its pixels of a colour, overall and in its fullest row.
  struct Count {
    int pixels = 0;
    int widestRow = 0;
  };
  Count paintAndCount(COLORREF color) {
    ::InvalidateRect(link(), nullptr, TRUE);
    ::UpdateWindow(link());
    ::GdiFlush();
    RECT rc;
    ::GetClientRect(link(), &rc);
    HDC dc = ::GetDC(link());
    Count c;
    for (int y = 0; y < rc.bottom; ++y) {
      int row = 0;
      for (int x = 0; x < rc.right; ++x)
        if (::GetPixel(dc, x, y) == color) ++row;
      c.pixels += row;
      c.widestRow = std::max(c.widestRow, row);
    }
    ::ReleaseDC(link(), dc);
    return c;
  }

  LinkDialog dlg_;
};

TEST_F(LinkTest, TakingTheStaticOverTurnsNotificationsOn) {
  EXPECT_EQ(CWnd::FromHandlePermanent(link()), &dlg_.m_blog);
  EXPECT_TRUE(::GetWindowLongA(link(), GWL_STYLE) & SS_NOTIFY);
}

TEST_F(LinkTest, TheURLFitsTheControlToItsTextInItsOwnFont) {
  const char url[] = "http://www.example.com/dalvern/";
  ::SetWindowTextA(link(), url);
  dlg_.m_blog.SetLinkURL(url);
  HDC dc = ::GetDC(link());
  HGDIOBJ old = ::SelectObject(dc, (HFONT)::SendMessageA(link(), WM_GETFONT, 0, 0));
  SIZE extent;
  ::GetTextExtentPoint32A(dc, url, (int)strlen(url), &extent);
  OUTLINETEXTMETRICA otm{};
  otm.otmSize = sizeof otm;
  ASSERT_NE(::GetOutlineTextMetricsA(dc, sizeof otm, &otm), 0u);
  ::SelectObject(dc, old);
  ::ReleaseDC(link(), dc);
  RECT r;
  ::GetClientRect(link(), &r);
  EXPECT_EQ(r.right, extent.cx);
  // One line, and the underline's rows inside it.
  EXPECT_GE(r.bottom, extent.cy);
  EXPECT_GE(r.bottom, otm.otmTextMetrics.tmAscent - otm.otmsUnderscorePosition + (LONG)otm.otmsUnderscoreSize);
  EXPECT_LE(r.bottom, extent.cy + 4);
}

TEST_F(LinkTest, DrawnInTheLinkColourAndUnderlinedOnlyUnderThePointer) {
  ::SetWindowTextA(link(), "http://www.example.com/dalvern/");
  dlg_.m_blog.SetLinkURL("http://www.example.com/dalvern/");
  const Count plain = paintAndCount(CXHyperLink::kLinkColor);
  EXPECT_GT(plain.pixels, 20) << "the text is not drawn in the link colour";
  EXPECT_EQ(paintAndCount(RGB(0, 0, 0)).pixels, 0) << "the static's own black text shows";
  RECT r;
  ::GetClientRect(link(), &r);
  // The pointer over it: an underline, one row of link colour nearly the text's width. Painted
  // at once, before the loop runs: the control watches for the real pointer to leave.
  ::SendMessageA(link(), WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
  const Count over = paintAndCount(CXHyperLink::kLinkColor);
  EXPECT_GT(over.widestRow, r.right * 3 / 4);
  EXPECT_LT(plain.widestRow, r.right * 3 / 4);
  ::SendMessageA(link(), WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(paintAndCount(CXHyperLink::kLinkColor).widestRow, plain.widestRow);
}

TEST_F(LinkTest, TheHandCursorAndTheURLAsTooltip) {
  const char url[] = "mailto:dalvern@example.com";
  ::SetWindowTextA(dlg_.m_email.m_hWnd, url);
  dlg_.m_email.SetLinkURL(url);
  EXPECT_TRUE(::SendMessageA(dlg_.m_email.m_hWnd, WM_SETCURSOR, (WPARAM)dlg_.m_email.m_hWnd,
                             MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
  EXPECT_EQ(::GetCursor(), ::LoadCursorA(nullptr, IDC_HAND));
  // The tooltip: a window of the common controls' tooltip class owned by the dialog.
  HWND tip = nullptr;
  for (HWND w = ::FindWindowExA(nullptr, nullptr, TOOLTIPS_CLASSA, nullptr); w != nullptr;
       w = ::FindWindowExA(nullptr, w, TOOLTIPS_CLASSA, nullptr)) {
    if (::GetWindow(w, GW_OWNER) == dlg_.m_hWnd) tip = w;
  }
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(::SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  char text[80] = {};
  TOOLINFOA ti{};
  ti.cbSize = TTTOOLINFOA_V2_SIZE;
  ti.hwnd = dlg_.m_hWnd;
  ti.uId = (UINT_PTR)dlg_.m_email.m_hWnd;
  ti.lpszText = text;
  ::SendMessageA(tip, TTM_GETTEXTA, sizeof text, (LPARAM)&ti);
  EXPECT_STREQ(text, url);
}

// A click opens exactly the string the control shows with the shell; here a program that leaves
// a mark, in place of a mail program or a browser.
TEST_F(LinkTest, AClickOpensTheURLAndTheLinkIsVisited) {
  const std::string marker = folderOfThisProgram() + "windows_opened_marker.exe";
  const std::string mark = folderOfThisProgram() + "opened.txt";
  ::DeleteFileA(mark.c_str());
  ::SetWindowTextA(link(), marker.c_str());
  dlg_.m_blog.SetLinkURL(marker.c_str());
  ASSERT_FALSE(dlg_.m_blog.IsVisited());
  ::SendMessageA(dlg_.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_LINK_BLOG, STN_CLICKED), (LPARAM)link());
  EXPECT_TRUE(dlg_.m_blog.IsVisited());
  vl::wintest::pumpFor(10000, [&] { return ::GetFileAttributesA(mark.c_str()) != INVALID_FILE_ATTRIBUTES; });
  EXPECT_NE(::GetFileAttributesA(mark.c_str()), INVALID_FILE_ATTRIBUTES) << "the link's program never ran";
  ::DeleteFileA(mark.c_str());
  EXPECT_GT(paintAndCount(CXHyperLink::kVisitedColor).pixels, 20);
  EXPECT_EQ(paintAndCount(CXHyperLink::kLinkColor).pixels, 0);
}

TEST_F(LinkTest, ALinkThatCannotBeOpenedStaysUnvisited) {
  const std::string missing = folderOfThisProgram() + "no-such-program.exe";
  ::SetWindowTextA(link(), missing.c_str());
  dlg_.m_blog.SetLinkURL(missing.c_str());
  vl::wintest::MessageBoxes boxes;  // a shell that reports the failure itself is answered
  ::SendMessageA(dlg_.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_LINK_BLOG, STN_CLICKED), (LPARAM)link());
  EXPECT_FALSE(dlg_.m_blog.IsVisited());
  EXPECT_GT(paintAndCount(CXHyperLink::kLinkColor).pixels, 20);
}

}  // namespace
