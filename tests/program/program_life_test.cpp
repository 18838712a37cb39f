// The whole program on the headless desktop against the browser double: from the process
// entry's InitInstance to its return, driven by input and browser events at virtual times.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>

#include "IEComCtrlSink.h"
#include "VellocApp.h"
#include "VellocDlg.h"
#include "browser_double.h"
#include "base/codepage.h"
#include "com/objbase.h"
#include "headless_fixture.h"
#include "kernel/paths.h"
#include "kernel/winbase.h"
#include "message_spy.h"
#include "program_text.h"
#include "scratch.h"
#include "user/input.h"

namespace {

using namespace std::chrono_literals;
using vl::test::BrowserDoubleOptions;
using vl::test::kBrowserClosed;
using vl::test::kCreateFailed;
using vl::test::kOnlyOne;
using vl::test::ScopedBrowserDouble;

// The start page the program writes: a file of the temporary directory named btw<digits>.htm
// holding the page, never the fallback "about:blank".
void expectTheStartPage(const std::string& url) {
  char temp[MAX_PATH] = {};
  ASSERT_GT(::GetTempPathA(MAX_PATH, temp), 0u);
  ASSERT_EQ(url.rfind(temp, 0), 0u) << url;
  EXPECT_TRUE(std::regex_match(url.substr(std::strlen(temp)), std::regex("btw[0-9]{2,10}\\.htm"))) << url;
  std::ifstream page(vl::kernel::hostPathFromWindows(url), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.size(), 116u) << url;
  EXPECT_EQ(bytes.substr(0, 8), "<html>\r\n");
}

// Counts the browser-watch timer's ticks that reach the dialog.
class TickCounter {
 public:
  explicit TickCounter(HWND dialog)
      : spy_(dialog, [this](UINT msg, WPARAM wParam, LPARAM) {
          if (msg == WM_TIMER && wParam == 1) ++ticks;
        }) {}
  int ticks = 0;

 private:
  vl::test::MessageSpy spy_;
};

class ProgramTest : public vl::test::HeadlessTest {
 protected:
  // The start page's name comes from the clock's second: test processes running side by side
  // would otherwise write, rewrite and remove the same file in the shared /tmp.
  void SetUp() override {
    HeadlessTest::SetUp();
    tmpdir_ = vl::test::makeTempDir("velloc-program-tests");
    tmpdirEnv_.emplace("TMPDIR", tmpdir_.c_str());
  }
  void TearDown() override {
    tmpdirEnv_.reset();
    vl::test::removeTree(tmpdir_);
    HeadlessTest::TearDown();
  }
  CVellocDlg* dialog() { return static_cast<CVellocDlg*>(theApp.m_pMainWnd); }
  HWND dialogHwnd() { return dialog() ? dialog()->m_hWnd : nullptr; }
  HWND edit() { return ::GetDlgItem(dialogHwnd(), IDC_EDIT_LOG); }
  std::string log() { return textOf(edit()); }
  // Runs the program; `script` schedules what happens while it runs. Esc at `end` ends it.
  int run(vl::user::Millis end = 10s) {
    backend().at(end, [this] { vl::user::input::pressKey(VK_ESCAPE); });
    char name[] = "velloc";
    char* argv[] = {name, nullptr};
    const int code = AfxWinMain(1, argv);
    theApp.m_pMainWnd = nullptr;
    return code;
  }
  std::vector<std::string> boxTexts() {
    std::vector<std::string> texts;
    for (const auto& b : backend().messageBoxes()) texts.push_back(b.text);
    return texts;
  }

 private:
  std::string tmpdir_;
  std::optional<vl::test::ScopedEnv> tmpdirEnv_;
};

TEST_F(ProgramTest, RunsFromStartToEscAgainstTheBrowser) {
  ScopedBrowserDouble browser;
  struct Seen {
    RECT dialogRect{};
    bool topmost = false;
    bool visible = false;
    std::string logAfterEvents;
    RECT editRect{};
    RECT client{};
    LONG pending = -99, downloads = -99;
    RECT browserClient{};
  } seen;

  backend().at(100ms, [&] {
    HWND dlg = dialogHwnd();
    ::GetClientRect(browser.last()->hwnd(), &seen.browserClient);
    seen.dialogRect = windowRectOf(dlg);
    auto st = vl::user::windowState(dlg);
    seen.topmost = st && st->topmost;
    seen.visible = st && st->shown;
    browser.last()->settle();
    const std::string body = "name=\xC7\xCA";
    browser.last()->navigatePage(u"http://127.0.0.1/post", &body, u"Content-Type: application/x-www-form-urlencoded\r\n");
    browser.last()->navigateFrame(0, u"http://127.0.0.1/f", u"side");
    browser.last()->reload();
    seen.logAfterEvents = log();
    seen.pending = dialog()->m_pSink->m_nPendingNavigations;
    seen.downloads = dialog()->m_pSink->m_nActiveDownloads;
    ::GetWindowRect(edit(), &seen.editRect);
    ::GetClientRect(dlg, &seen.client);
  });
  backend().at(2500ms, [&] { browser.last()->window().close(); });

  EXPECT_EQ(run(8s), 0);

  // The start page was navigated to, with the call's other arguments empty.
  auto* d = browser.last();
  ASSERT_EQ(d->navigateCalls.size(), 1u);
  const auto& nav = d->navigateCalls[0];
  EXPECT_EQ(nav.urlType, VT_BSTR);
  expectTheStartPage(vl::base::utf16ToAnsi(nav.url));
  EXPECT_EQ(nav.flagsType, VT_I4);
  EXPECT_EQ(nav.flags, 0);
  EXPECT_TRUE(nav.targetNull);
  EXPECT_TRUE(nav.headersNull);
  EXPECT_EQ(nav.postType, VT_EMPTY);
  // Bars on, window shown normal, scroll bars off, one click posted at the client's centre.
  EXPECT_EQ(d->statusBar, VARIANT_TRUE);
  EXPECT_EQ(d->toolBar, TRUE);
  EXPECT_EQ(d->menuBar, VARIANT_TRUE);
  EXPECT_EQ(d->window().shows, std::vector<int>{SW_SHOWNORMAL});
  EXPECT_TRUE(d->window().scrollBarsDisabled);
  ASSERT_EQ(d->window().posted.size(), 2u);
  EXPECT_EQ(d->window().posted[0].msg, (UINT)WM_LBUTTONDOWN);
  EXPECT_EQ(d->window().posted[1].msg, (UINT)WM_LBUTTONUP);
  EXPECT_EQ(d->window().posted[0].wParam, (WPARAM)MK_LBUTTON);
  EXPECT_EQ(seen.browserClient.right, 800);
  EXPECT_EQ(d->window().posted[0].lParam, MAKELPARAM(seen.browserClient.right / 2, seen.browserClient.bottom / 2));
  EXPECT_EQ(d->window().posted[1].lParam, d->window().posted[0].lParam);

  // Placed over the browser's right edge, topmost, shown; the log fitted to the client area.
  EXPECT_EQ(seen.dialogRect.right, 900);
  EXPECT_TRUE(seen.topmost);
  EXPECT_TRUE(seen.visible);
  EXPECT_EQ(seen.editRect.right - seen.editRect.left, seen.client.right - 40);
  EXPECT_EQ(seen.editRect.bottom - seen.editRect.top, seen.client.bottom - 40);
  // Two records, newest first; the reload added none; everything balanced.
  EXPECT_EQ(seen.logAfterEvents,
            " URL:http://127.0.0.1/f\r\n PostData:\r\n Headers:\r\n TargerFrame:side\r\n"
            "=================================\r\n"
            " URL:http://127.0.0.1/post\r\n PostData:name=\xC7\xCA\r\n"
            " Headers:Content-Type: application/x-www-form-urlencoded\r\n\r\n TargerFrame:\r\n"
            "=================================\r\n");
  EXPECT_EQ(seen.pending, 0);
  EXPECT_EQ(seen.downloads, 0);

  // The window went at 2.5 s: told once, at the next tick, owned by the dialog.
  ASSERT_EQ(backend().messageBoxes().size(), 1u);
  const auto& box = backend().messageBoxes()[0];
  EXPECT_EQ(box.text, kBrowserClosed);
  EXPECT_EQ(box.caption, "program_tests");
  EXPECT_EQ(box.icon, "exclamation");
  EXPECT_EQ(box.type & MB_TYPEMASK, (UINT)MB_OK);
  EXPECT_TRUE(box.ownerDisabled);
  EXPECT_EQ(box.openedAt, 3000ms);

  // Every reference given back, the browser never asked to quit, its window left alone.
  EXPECT_EQ(browser.outsideRefs(), 0u);
  EXPECT_EQ(d->quitCalls, 0);
  EXPECT_EQ(d->connectionCount(), 0u);
  // Nothing of the program's is left on the desktop.
  EXPECT_TRUE(vl::user::topLevelWindows().empty()) << vl::user::dumpWindowTree();
}

TEST_F(ProgramTest, TheBrowserClosingIsToldOnceAndTheDialogStays) {
  ScopedBrowserDouble browser;
  // The box stays open for 2.5 s; ticks are counted from the moment it opens.
  backend().setMessageBoxResponder([](const vl::ui::MessageBoxRecord&) {
    return vl::ui::MessageBoxAnswer{IDOK, 2500ms, true};
  });
  std::optional<TickCounter> ticks;
  bool stillOpenAfterBox = false;
  BOOL timerAfterBox = TRUE;
  backend().at(1200ms, [&] { browser.last()->quit(); });
  backend().at(1500ms, [&] { ticks.emplace(dialogHwnd()); });
  backend().at(1999ms, [&] { ticks->ticks = 0; });  // the last tick before the box came at 1 s
  backend().at(7000ms, [&] {
    stillOpenAfterBox = ::IsWindowVisible(dialogHwnd());
    timerAfterBox = ::KillTimer(dialogHwnd(), 1);  // FALSE: there is no timer 1 to kill
  });
  run(8s);
  EXPECT_EQ(boxTexts(), std::vector<std::string>{kBrowserClosed});
  EXPECT_EQ(backend().messageBoxes()[0].openedAt, 2000ms);
  EXPECT_EQ(backend().messageBoxes()[0].closedAt, 4500ms);
  // The tick at 2 s opened the box and stopped the watch: no tick after it, while the box was
  // open or later, and the timer itself is gone.
  EXPECT_EQ(ticks->ticks, 1);
  EXPECT_FALSE(timerAfterBox);
  EXPECT_TRUE(stillOpenAfterBox);
  EXPECT_EQ(browser.outsideRefs(), 0u);
}

TEST_F(ProgramTest, EnterAndOkLeaveTheDialogOpen) {
  ScopedBrowserDouble browser;
  bool open = false;
  std::string logBefore, logAfter;
  backend().at(500ms, [&] {
    browser.last()->navigatePage(u"http://a/");
    logBefore = log();
    vl::user::input::pressKey(VK_RETURN);
  });
  backend().at(600ms, [&] { ::SendMessageA(dialogHwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); });
  backend().at(700ms, [&] {
    open = ::IsWindow(dialogHwnd()) && ::IsWindowVisible(dialogHwnd());
    logAfter = log();
  });
  run(1s);
  EXPECT_TRUE(open);
  EXPECT_EQ(logAfter, logBefore);
  EXPECT_TRUE(backend().messageBoxes().empty());
}

TEST_F(ProgramTest, TheCloseBoxAndSystemCloseEndTheDialog) {
  for (int way = 0; way < 2; ++way) {
    SCOPED_TRACE(way);
    ScopedBrowserDouble browser;
    backend().at(backend().now() + 300ms, [&] {
      if (way == 0) vl::user::input::closeBox(dialogHwnd());
      else vl::user::input::systemCommand(dialogHwnd(), SC_CLOSE);
    });
    const auto started = backend().now();
    char name[] = "velloc";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(AfxWinMain(1, argv), 0);
    theApp.m_pMainWnd = nullptr;
    EXPECT_LT(backend().now() - started, 1s);  // ended by the close, not by a time-out
    EXPECT_EQ(browser.outsideRefs(), 0u);
    EXPECT_TRUE(browser.last()->window().exists());
  }
}

TEST_F(ProgramTest, NoBrowserRegisteredIsReportedAndTheDialogRunsEmpty) {
  struct Seen {
    RECT rect{};
    std::string log;
    bool tracked = true;
  } seen;
  backend().at(5s, [&] {
    seen.rect = windowRectOf(dialogHwnd());
    seen.log = log();
    seen.tracked = dialog()->m_hTrackedWnd != nullptr;
  });
  run(6s);
  EXPECT_EQ(boxTexts(), std::vector<std::string>{kCreateFailed + "-2147221164"});
  EXPECT_EQ(seen.rect.left, 0);  // never placed: the template's position
  EXPECT_EQ(seen.rect.top, 0);
  EXPECT_EQ(seen.log, "");
  EXPECT_FALSE(seen.tracked);
}

TEST_F(ProgramTest, ATickWithoutATrackedWindowLeavesTheTimerRunning) {
  ScopedBrowserDouble browser(BrowserDoubleOptions{.hwndResult = E_FAIL});
  // The start failed, so nothing is tracked; ticks come and go. Hand the dialog a window that
  // has gone: the next tick must still see it.
  HWND gone = nullptr;
  backend().at(4500ms, [&] {
    auto provider = std::make_shared<vl::test::DoubleWindow>(RECT{0, 0, 10, 10});
    gone = vl::user::createForeignWindow(provider);
    provider->close();
    dialog()->SetTrackedWindow(gone);
  });
  run(7s);
  ASSERT_EQ(backend().messageBoxes().size(), 2u);
  EXPECT_EQ(backend().messageBoxes()[0].text, kCreateFailed + "-2147467259");
  EXPECT_EQ(backend().messageBoxes()[1].text, kBrowserClosed);
  EXPECT_EQ(backend().messageBoxes()[1].openedAt, 5000ms);
}

TEST_F(ProgramTest, AFailedWindowRequestKeepsBothInterfacesUntilTheEnd) {
  ScopedBrowserDouble browser(BrowserDoubleOptions{.hwndResult = E_FAIL});
  ULONG heldWhileRunning = 0;
  RECT rect{};
  backend().at(1s, [&] {
    heldWhileRunning = browser.outsideRefs();
    rect = windowRectOf(dialogHwnd());
  });
  run(2s);
  EXPECT_EQ(boxTexts(), std::vector<std::string>{kCreateFailed + "-2147467259"});
  EXPECT_EQ(heldWhileRunning, 2u);
  EXPECT_EQ(rect.left, 0);
  EXPECT_TRUE(browser.last()->navigateCalls.empty());
  EXPECT_EQ(browser.last()->connectionCount(), 0u);
  EXPECT_EQ(browser.outsideRefs(), 0u);
}

TEST_F(ProgramTest, AFailingNavigationStillCountsAndStarts) {
  ScopedBrowserDouble browser(BrowserDoubleOptions{.navigateResult = E_FAIL});
  LONG pending = 0, downloads = 0;
  HWND tracked = nullptr;
  backend().at(500ms, [&] {
    pending = dialog()->m_pSink->m_nPendingNavigations;
    downloads = dialog()->m_pSink->m_nActiveDownloads;
    tracked = dialog()->m_hTrackedWnd;
  });
  run(1s);
  EXPECT_EQ(pending, 1);
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(tracked, browser.last()->hwnd());
  EXPECT_EQ(browser.last()->connectionCount(), 0u);  // unsubscribed at the end
  EXPECT_TRUE(backend().messageBoxes().empty());
}

TEST_F(ProgramTest, AFailingSubscriptionStartsWithoutEvents) {
  ScopedBrowserDouble browser(BrowserDoubleOptions{.offerEvents = false});
  DWORD cookie = 1;
  std::string logged = "x";
  backend().at(500ms, [&] {
    browser.last()->navigatePage(u"http://a/");
    cookie = dialog()->m_pSink->m_dwCookie;
    logged = log();
  });
  run(1s);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(logged, "");
  EXPECT_EQ(browser.outsideRefs(), 0u);
  EXPECT_TRUE(backend().messageBoxes().empty());
}

TEST_F(ProgramTest, WithoutTheSecondInterfaceTheBarsAreLeftAlone) {
  ScopedBrowserDouble browser(BrowserDoubleOptions{.offerBrowserApp = false});
  HWND tracked = nullptr;
  backend().at(500ms, [&] { tracked = dialog()->m_hTrackedWnd; });
  run(1s);
  EXPECT_EQ(browser.last()->statusBar, VARIANT_FALSE);
  EXPECT_EQ(tracked, browser.last()->hwnd());
  EXPECT_EQ(browser.outsideRefs(), 0u);
}

// Refuses one allocation of the class library's: the browser connection's own (skip 0) or the
// one after it, the first that constructing the connection makes (skip 1).
struct RefuseAtTheConnection {
  static inline int skip = 0;
  static inline bool armed = false;
  static inline int refused = 0;
  static bool fault(size_t size) {
    if (size == sizeof(CIEComCtrlSink) && !armed && refused == 0) armed = true;
    if (!armed) return false;
    if (skip-- > 0) return false;
    armed = false;
    ++refused;
    return true;
  }
};

TEST_F(ProgramTest, OutOfMemoryForTheConnectionIsReportedAndTheDialogRunsWithoutIt) {
  for (int skip : {0, 1}) {
    SCOPED_TRACE(skip == 0 ? "allocating the connection" : "constructing it");
    const size_t boxesBefore = backend().messageBoxes().size();
    ScopedBrowserDouble browser;
    RefuseAtTheConnection::skip = skip;
    RefuseAtTheConnection::armed = false;
    RefuseAtTheConnection::refused = 0;
    vl::mfc::setAllocationFaultForTesting(&RefuseAtTheConnection::fault);
    struct Restore {
      ~Restore() { vl::mfc::setAllocationFaultForTesting(nullptr); }
    } restore;

    std::optional<TickCounter> ticks;
    bool visible = false;
    CIEComCtrlSink* sink = reinterpret_cast<CIEComCtrlSink*>(1);
    BOOL timer = TRUE;
    backend().at(backend().now() + 100ms, [&] { ticks.emplace(dialogHwnd()); });
    backend().at(backend().now() + 2500ms, [&] {
      visible = ::IsWindowVisible(dialogHwnd());
      sink = dialog()->m_pSink;
      timer = ::KillTimer(dialogHwnd(), 1);  // FALSE: the timer was never started
    });
    EXPECT_EQ(run(backend().now() + 3s), 0);

    EXPECT_EQ(RefuseAtTheConnection::refused, 1);
    ASSERT_EQ(backend().messageBoxes().size(), boxesBefore + 1);
    const auto& box = backend().messageBoxes().back();
    EXPECT_EQ(box.text, "Out of memory.");
    EXPECT_EQ(box.icon, "exclamation");
    EXPECT_EQ(sink, nullptr);
    EXPECT_FALSE(timer);
    EXPECT_EQ(ticks->ticks, 0);
    EXPECT_TRUE(visible);
    EXPECT_EQ(browser.creations(), 0);
    EXPECT_FALSE(vl::com::isInitialized());
  }
}

TEST_F(ProgramTest, ASecondStartIsRefusedAndTheFirstConnectionStays) {
  ScopedBrowserDouble browser;
  CIEComCtrlSink* first = nullptr;
  CIEComCtrlSink* after = nullptr;
  BOOL result = TRUE;
  backend().at(500ms, [&] {
    first = dialog()->m_pSink;
    result = dialog()->StartTracking();
    after = dialog()->m_pSink;
  });
  run(1s);
  EXPECT_FALSE(result);
  EXPECT_EQ(first, after);
  EXPECT_EQ(browser.creations(), 1);
  EXPECT_EQ(boxTexts(), std::vector<std::string>{kOnlyOne});
}

TEST_F(ProgramTest, DestructionAfterTheBrowserWindowClosedReleasesBoth) {
  ScopedBrowserDouble browser;
  backend().at(500ms, [&] { browser.last()->window().close(); });
  run(3s);
  EXPECT_EQ(browser.outsideRefs(), 0u);
  EXPECT_FALSE(::IsWindow(browser.last()->hwnd()));
}

}  // namespace

namespace {

TEST_F(ProgramTest, AfterTheAboutBoxTheKeyboardReachesTheDialogAgain) {
  ScopedBrowserDouble browser;
  HWND focusAfter = nullptr;
  backend().at(300ms, [&] { vl::user::input::systemCommand(dialogHwnd(), 0x0010); });
  backend().at(500ms, [&] { vl::user::input::pressKey(VK_ESCAPE); });  // ends the About box
  backend().at(700ms, [&] {
    focusAfter = vl::user::focusWindow();
    vl::user::input::pressKey(VK_ESCAPE);  // ends the program
  });
  // Should the keys go astray, end the program another way rather than run on.
  backend().at(3s, [&] {
    if (::IsWindow(dialogHwnd())) ::PostMessageA(dialogHwnd(), WM_COMMAND, IDCANCEL, 0);
  });
  run(5s);
  EXPECT_LT(backend().now(), 3s);
  EXPECT_NE(focusAfter, nullptr);
}

}  // namespace
