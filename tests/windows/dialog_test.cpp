// The tracker dialog on Windows: starting the browser (through real COM, against the browser
// double), its placement over the browser, the start page, the browser watch, the message
// boxes, the About box and the program's whole run from InitInstance to Esc.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>

#include "IEComCtrlSink.h"
#include "VellocApp.h"
#include "VellocDlg.h"
#include "browser_double.h"
#include "message_boxes.h"
#include "program_text.h"
#include "recorded_notifications.h"

namespace {

using namespace vl::test;  // the recorded notifications, the program's texts
using vl::wintest::BrowserDouble;
using vl::wintest::BrowserDoubleOptions;
using vl::wintest::MessageBoxes;
using vl::wintest::ScopedBrowserDouble;
using vl::wintest::windowText;

std::string narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s.push_back(static_cast<char>(c));
  return s;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string tempDir() {
  char dir[MAX_PATH];
  ::GetTempPathA(MAX_PATH, dir);
  return dir;
}

class DialogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    notifications().clear();
  }
  void TearDown() override {
    endDialog();
    browser_.reset();
    CoUninitialize();
  }
  // A modeless tracker dialog; its initialisation starts the browser.
  void create(std::optional<BrowserDoubleOptions> options = BrowserDoubleOptions{}) {
    if (options) {
      browser_.emplace(*options);
      ASSERT_EQ(browser_->registration(), S_OK);
    }
    // The main window, as InitInstance makes it: message boxes are the dialog's.
    dlg_ = new CVellocDlg;
    theApp.m_pMainWnd = dlg_;
    ASSERT_TRUE(dlg_->Create(IDD_VELLOC_DIALOG));
  }
  void endDialog() {
    theApp.m_pMainWnd = nullptr;
    if (dlg_ == nullptr) return;
    dlg_->DestroyWindow();
    delete dlg_;
    dlg_ = nullptr;
  }
  BrowserDouble* double_() { return browser_->last(); }
  CIEComCtrlSink* sink() { return dlg_->m_pSink; }

  std::optional<ScopedBrowserDouble> browser_;
  CVellocDlg* dlg_ = nullptr;
};

TEST_F(DialogTest, StartingTheBrowserDrivesItAndPlacesTheDialogOverItsRightEdge) {
  MessageBoxes boxes;
  create();
  ASSERT_NE(sink(), nullptr);
  EXPECT_TRUE(boxes.seen.empty());
  // The calls, in their order: three bars, the window, the navigation, the subscription.
  EXPECT_EQ(double_()->journal, (std::vector<std::string>{"put_StatusBar -1", "put_ToolBar 1", "put_MenuBar -1",
                                                          "get_HWND", "Navigate2", "Advise"}));
  EXPECT_TRUE(::IsWindowVisible(double_()->hwnd()));
  EXPECT_EQ(dlg_->m_hTrackedWnd, double_()->hwnd());
  EXPECT_EQ(sink()->m_wndBrowser.m_hWnd, double_()->hwnd());
  // Navigate2: the start page's path as a BSTR, flags 0, NULL target and headers, no post data.
  ASSERT_EQ(double_()->navigations.size(), 1u);
  const auto& nav = double_()->navigations[0];
  EXPECT_EQ(nav.urlType, VT_BSTR);
  EXPECT_EQ(nav.flagsType, VT_I4);
  EXPECT_EQ(nav.flags, 0);
  EXPECT_TRUE(nav.targetNull);
  EXPECT_EQ(nav.postType, VT_EMPTY);
  EXPECT_TRUE(nav.headersNull);
  const std::string page = narrow(nav.url);
  EXPECT_EQ(page.rfind(tempDir(), 0), 0u) << page;
  EXPECT_TRUE(std::regex_match(page.substr(tempDir().size()), std::regex("btw[0-9]{2,10}\\.htm"))) << page;
  EXPECT_EQ(fileBytes(page), kStartPage);
  EXPECT_EQ(kStartPage.size(), 116u);
  // Counted before the browser answered: the page's own events have not come yet.
  EXPECT_EQ(sink()->m_nPendingNavigations, 1);
  EXPECT_EQ(sink()->m_nActiveDownloads, 1);

  // Over the browser's right edge, centred on it; the outer size is the former client size.
  RECT browser, placed, client;
  ::GetWindowRect(double_()->hwnd(), &browser);
  ::GetWindowRect(dlg_->m_hWnd, &placed);
  const int w = placed.right - placed.left, h = placed.bottom - placed.top;
  EXPECT_EQ(placed.right, browser.right);
  EXPECT_EQ(placed.top, browser.top + std::abs((browser.bottom - browser.top) - h) / 2);
  // Topmost, and the log fitted to the client area with 20 pixels around it.
  EXPECT_TRUE(::GetWindowLongA(dlg_->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  ::GetClientRect(dlg_->m_hWnd, &client);
  RECT edit;
  ::GetWindowRect(::GetDlgItem(dlg_->m_hWnd, IDC_EDIT_LOG), &edit);
  ::MapWindowPoints(nullptr, dlg_->m_hWnd, reinterpret_cast<POINT*>(&edit), 2);
  EXPECT_EQ(edit.left, 20);
  EXPECT_EQ(edit.top, 20);
  EXPECT_EQ(edit.right, client.right - 20);
  EXPECT_EQ(edit.bottom, client.bottom - 20);
  EXPECT_GT(w, 0);

  // One click, posted: it reaches the browser window with the loop, at its client area's centre.
  EXPECT_TRUE(double_()->clicks.empty());
  vl::wintest::pumpFor(200, [&] { return double_()->clicks.size() == 2; });
  RECT bc;
  ::GetClientRect(double_()->hwnd(), &bc);
  const LPARAM centre = MAKELPARAM(bc.right / 2, bc.bottom / 2);
  EXPECT_EQ(double_()->clicks, (std::vector<std::pair<UINT, LPARAM>>{{WM_LBUTTONDOWN, centre}, {WM_LBUTTONUP, centre}}));
}

// The class object refusing to create (as CoCreateInstance fails without a server): told once,
// with the failing HRESULT, and the dialog is neither placed nor given a window.
TEST_F(DialogTest, ACreationThatFailsIsToldOnceAndNothingIsPlaced) {
  MessageBoxes boxes;
  // The class registered but creation refused: CoCreateInstance fails as it would without one.
  class Refusing : public IClassFactory {
   public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *ppv = this;
        return S_OK;
      }
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, void** ppv) override {
      *ppv = nullptr;
      return REGDB_E_CLASSNOTREG;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
  } refusing;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_InternetExplorer, &refusing, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  create(std::nullopt);
  CoRevokeClassObject(cookie);
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, kCreateFailed + "-2147221164");
  EXPECT_EQ(dlg_->m_hTrackedWnd, nullptr);
  EXPECT_EQ(sink()->m_pBrowser, nullptr);
  RECT r;
  ::GetWindowRect(dlg_->m_hWnd, &r);
  EXPECT_EQ(r.left, 0);  // the template's position
  EXPECT_EQ(r.top, 0);
}

TEST_F(DialogTest, AFailedWindowRequestIsToldAndKeepsBothInterfaces) {
  MessageBoxes boxes;
  create(BrowserDoubleOptions{.hwndResult = E_FAIL});
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, kCreateFailed + "-2147467259");
  EXPECT_EQ(dlg_->m_hTrackedWnd, nullptr);
  EXPECT_FALSE(::IsWindowVisible(double_()->hwnd()));
  EXPECT_TRUE(double_()->navigations.empty());
  EXPECT_FALSE(double_()->subscribed());
  const ULONG held = double_()->refs();
  endDialog();
  EXPECT_EQ(double_()->refs(), held - 2);
}

TEST_F(DialogTest, AFailedNavigationOrSubscriptionStillStartsTheBrowser) {
  MessageBoxes boxes;
  create(BrowserDoubleOptions{.navigateResult = E_FAIL, .refuseAdvise = true});
  EXPECT_TRUE(boxes.seen.empty());
  EXPECT_EQ(sink()->m_nPendingNavigations, 1);
  EXPECT_EQ(sink()->m_nActiveDownloads, 1);
  EXPECT_EQ(sink()->m_dwCookie, 0u);
  EXPECT_EQ(dlg_->m_hTrackedWnd, double_()->hwnd());
}

TEST_F(DialogTest, ASecondStartIsRefusedAndTheFirstConnectionStays) {
  MessageBoxes boxes;
  create();
  CIEComCtrlSink* first = sink();
  EXPECT_FALSE(dlg_->StartTracking());
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, kOnlyOne);
  EXPECT_EQ(sink(), first);
}

TEST_F(DialogTest, TheBrowserWindowGoingIsToldExactlyOnce) {
  MessageBoxes boxes;
  create();
  double_()->settle();
  vl::wintest::pumpFor(1300);
  EXPECT_TRUE(boxes.seen.empty());  // a tick over a live window does nothing
  double_()->closeWindow();
  vl::wintest::pumpFor(3500);
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, kBrowserClosed);
  EXPECT_EQ(boxes.seen[0].owner, dlg_->m_hWnd);
  EXPECT_EQ(dlg_->m_hTrackedWnd, nullptr);
  EXPECT_TRUE(::IsWindow(dlg_->m_hWnd));  // the dialog stays
  EXPECT_NE(sink(), nullptr);
}

TEST_F(DialogTest, TheLogFollowsTheDialogsSize) {
  create();
  struct Case {
    int w, h;
  } cases[] = {{300, 200}, {500, 120}, {30, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    // A client area of exactly w x h.
    RECT r{0, 0, c.w, c.h};
    ::AdjustWindowRectEx(&r, ::GetWindowLongA(dlg_->m_hWnd, GWL_STYLE), FALSE, ::GetWindowLongA(dlg_->m_hWnd, GWL_EXSTYLE));
    ::SetWindowPos(dlg_->m_hWnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    RECT client, edit;
    ::GetClientRect(dlg_->m_hWnd, &client);
    ::GetWindowRect(::GetDlgItem(dlg_->m_hWnd, IDC_EDIT_LOG), &edit);
    ::MapWindowPoints(nullptr, dlg_->m_hWnd, reinterpret_cast<POINT*>(&edit), 2);
    EXPECT_EQ(edit.left, 20);
    EXPECT_EQ(edit.top, 20);
    // Windows keeps no window narrower than nothing: a negative extent comes out as zero.
    EXPECT_EQ(edit.right - edit.left, std::max(0L, client.right - 40));
    EXPECT_EQ(edit.bottom - edit.top, std::max(0L, client.bottom - 40));
  }
}

TEST_F(DialogTest, PlacementFollowsTheBrowsersRectangle) {
  create();
  struct Case {
    RECT browser;
  } cases[] = {{{100, 50, 900, 650}}, {{0, 300, 640, 400}}, {{-50, 10, 500, 10 + 200}}};
  for (const auto& c : cases) {
    RECT client;
    ::GetClientRect(dlg_->m_hWnd, &client);
    const int w = client.right, h = client.bottom;
    dlg_->PlaceBesideBrowser(c.browser.left, c.browser.top, c.browser.right, c.browser.bottom);
    RECT r;
    ::GetWindowRect(dlg_->m_hWnd, &r);
    EXPECT_EQ(r.left, c.browser.right - w);
    EXPECT_EQ(r.top, c.browser.top + std::abs((c.browser.bottom - c.browser.top) - h) / 2);
    EXPECT_EQ(r.right - r.left, w);
    EXPECT_EQ(r.bottom - r.top, h);
  }
}

TEST_F(DialogTest, TheSystemMenuEndsWithTheAboutEntry) {
  create();
  HMENU menu = ::GetSystemMenu(dlg_->m_hWnd, FALSE);
  ASSERT_NE(menu, nullptr);
  const int n = ::GetMenuItemCount(menu);
  ASSERT_GE(n, 2);
  EXPECT_EQ(::GetMenuState(menu, n - 2, MF_BYPOSITION) & MF_SEPARATOR, (UINT)MF_SEPARATOR);
  EXPECT_EQ(::GetMenuItemID(menu, n - 1), 0x0010u);
  char text[64] = {};
  ::GetMenuStringA(menu, n - 1, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&About...");
}

// The About box over the real version services: the test's own file carries the program's
// resources, version 0.1.0.0.
TEST_F(DialogTest, TheAboutBoxShowsTheFileVersionAndBothLinks) {
  create();
  for (UINT command : {0x0010u, 0x001Fu}) {
    SCOPED_TRACE(command);
    struct Seen {
      std::string title, version, email, blog;
      LONG emailStyle = 0;
      int emailWidth = 0, blogWidth = 0;
      bool ownerDisabled = false;
    } seen;
    int opened = 0;
    vl::wintest::ModalWatch watch([&](HWND box) {
      if (windowText(box) != "About...") return;
      ++opened;
      seen.title = windowText(box);
      seen.version = windowText(::GetDlgItem(box, IDC_STATIC_VERSION));
      seen.email = windowText(::GetDlgItem(box, IDC_LINK_EMAIL));
      seen.blog = windowText(::GetDlgItem(box, IDC_LINK_BLOG));
      seen.emailStyle = ::GetWindowLongA(::GetDlgItem(box, IDC_LINK_EMAIL), GWL_STYLE);
      RECT r;
      ::GetWindowRect(::GetDlgItem(box, IDC_LINK_EMAIL), &r);
      seen.emailWidth = r.right - r.left;
      ::GetWindowRect(::GetDlgItem(box, IDC_LINK_BLOG), &r);
      seen.blogWidth = r.right - r.left;
      seen.ownerDisabled = !::IsWindowEnabled(dlg_->m_hWnd);
      ::PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
    });
    dlg_->SendMessage(WM_SYSCOMMAND, command, 0);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(seen.title, "About...");
    EXPECT_EQ(seen.version, "ver. 0.1.0.0");
    EXPECT_EQ(seen.email.rfind("mailto:", 0), 0u);
    EXPECT_EQ(seen.blog.rfind("http://", 0), 0u);
    EXPECT_TRUE(seen.emailStyle & SS_NOTIFY);
    EXPECT_GT(seen.emailWidth, 0);
    EXPECT_GT(seen.blogWidth, seen.emailWidth / 2);
    EXPECT_TRUE(seen.ownerDisabled);
    EXPECT_TRUE(::IsWindowEnabled(dlg_->m_hWnd));
  }
}

// The whole program: InitInstance runs the dialog modally over the double; Enter leaves it
// open, Esc ends it; the browser window stays and is never asked to quit.
TEST_F(DialogTest, TheProgramRunsFromItsEntryToEsc) {
  browser_.emplace();
  static HWND s_dialog;
  static bool s_openAfterEnter;
  static int s_ticks;
  s_dialog = nullptr;
  s_openAfterEnter = false;
  s_ticks = 0;
  MessageBoxes boxes;
  // A thread timer presses the keys once the dialog is shown, as its loop receives them:
  // Enter, and a moment later Esc.
  struct Keys {
    static void CALLBACK tick(HWND, UINT, UINT_PTR id, DWORD) {
      HWND d = ::FindWindowA("#32770", "Velloc - BeforeNavigate");
      DWORD pid = 0;
      if (d != nullptr) ::GetWindowThreadProcessId(d, &pid);
      if (d == nullptr || pid != ::GetCurrentProcessId() || !::IsWindowVisible(d)) return;
      s_dialog = d;
      if (s_ticks++ == 0) {
        ::PostMessageA(d, WM_KEYDOWN, VK_RETURN, 0);
        return;
      }
      s_openAfterEnter = ::IsWindowVisible(d) != FALSE;
      ::KillTimer(nullptr, id);
      ::PostMessageA(d, WM_KEYDOWN, VK_ESCAPE, 0);
    }
  };
  ::SetTimer(nullptr, 0, 400, &Keys::tick);
  const int status = AfxWinMain(0, nullptr);
  theApp.m_pMainWnd = nullptr;  // the dialog was InitInstance's own local object
  EXPECT_EQ(status, 0);
  EXPECT_NE(s_dialog, nullptr);
  EXPECT_TRUE(s_openAfterEnter);
  EXPECT_FALSE(::IsWindow(s_dialog));
  EXPECT_TRUE(boxes.seen.empty());
  ASSERT_NE(double_(), nullptr);
  EXPECT_TRUE(::IsWindow(double_()->hwnd()));
  EXPECT_EQ(double_()->quitCalls, 0);
  EXPECT_EQ(double_()->refs(), 1u);  // only the test's own: the program let go of both
  EXPECT_STREQ(AfxGetAppName(), "windows_program_tests");
}

// The start page, written with Windows' own C runtime: the name comes from srand(time) and two
// draws, the second first.
TEST_F(DialogTest, TheStartPageIsNamedFromTheTimeAndHoldsItsBytes) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const __time64_t before = _time64(nullptr);
    const CString path = CVellocDlg::CreateStartPage();
    const CString again = CVellocDlg::CreateStartPage();
    if (_time64(nullptr) != before) continue;  // the second changed: the names may differ
    srand((unsigned)before);
    const int a = rand();
    const int b = rand();
    char name[32];
    std::snprintf(name, sizeof name, "btw%d%d.htm", b, a);
    EXPECT_EQ(std::string(path), tempDir() + name);
    EXPECT_EQ(std::string(again), std::string(path));  // the same second, the same file
    EXPECT_EQ(fileBytes(std::string(path)), kStartPage);
    ::DeleteFileA(path);
    return;
  }
  FAIL() << "the clock kept changing seconds";
}

TEST_F(DialogTest, AStartPageThatCannotBeWrittenGivesAboutBlank) {
  // A read-only file at both names the next two seconds can give.
  std::vector<std::string> planted;
  const __time64_t now = _time64(nullptr);
  for (__time64_t t = now; t <= now + 1; ++t) {
    srand((unsigned)t);
    const int a = rand();
    const int b = rand();
    char name[32];
    std::snprintf(name, sizeof name, "btw%d%d.htm", b, a);
    const std::string path = tempDir() + name;
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::ofstream(path, std::ios::binary) << "old";
    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    planted.push_back(path);
  }
  const CString result = CVellocDlg::CreateStartPage();
  EXPECT_STREQ(result, "about:blank");
  for (const auto& p : planted) {
    EXPECT_EQ(fileBytes(p), "old");
    ::SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(p.c_str());
  }
  // A temporary directory that does not exist.
  char saved[MAX_PATH] = {};
  const DWORD had = ::GetEnvironmentVariableA("TMP", saved, MAX_PATH);
  ::SetEnvironmentVariableA("TMP", "C:\\velloc-no-such-directory");
  EXPECT_STREQ(CVellocDlg::CreateStartPage(), "about:blank");
  ::SetEnvironmentVariableA("TMP", had ? saved : nullptr);
}

// msvcrt's generator is the one the start page's names were always drawn from.
TEST(WindowsRuntime, RandIsTheWindowsGenerator) {
  srand(1);
  EXPECT_EQ(rand(), 41);
  EXPECT_EQ(rand(), 18467);
  srand(5);
  EXPECT_EQ(rand(), 54);
  EXPECT_EQ(RAND_MAX, 32767);
}

}  // namespace
