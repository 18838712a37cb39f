// Tabs and windows against a real Chromium: the windows a page opens and the tabs the user
// does, each recorded as an object of its own; reloads in any of them; the browser's window
// there while any of them is.
#include <gmock/gmock.h>

#include <filesystem>

#include "IEComCtrlSink.h"
#include "VellocDlg.h"
#include "desktop.h"
#include "program_fixture.h"

namespace vl::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using vl::iexplore::Json;


class WindowsTest : public ProgramBrowserTest {
 protected:
  // The tab or window opened last, once it has one.
  std::string newestPage(std::size_t count) {
    std::string id;
    run_.runUntil(
        [&] {
          auto pages = run_.engine()->pages();
          if (pages.size() < count) return false;
          id = pages.back();
          return true;
        },
        10s);
    return id;
  }
  std::optional<std::string> inPage(const std::string& target, const std::string& method, const Json& params) {
    auto r = run_.engine()->commandInPage(target, method, params.dump());
    run_.command("Browser.getVersion", "{}", false);  // what it brought reaches the program
    return r;
  }
  std::optional<std::string> evalIn(const std::string& target, const std::string& script) {
    return inPage(target, "Runtime.evaluate", Json{{"expression", script}, {"userGesture", true}});
  }
};

struct OpenCase {
  const char* name;
  const char* markup;  // the opener's element #a, clicked
  const char* target;  // the record's target frame
  bool middle = false; // a middle click instead
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenedWindowsTest : public WindowsTest, public ::testing::WithParamInterface<OpenCase> {};

// Each window or tab is an object of its own, named as it was opened; it navigates on as
// itself; closing it leaves nothing behind.
TEST_P(OpenedWindowsTest, AreRecordedAsObjectsOfTheirOwn) {
  const OpenCase& c = GetParam();
  server_->page("/opener", page(std::string(c.markup)));
  server_->page("/popup", page("popup"));
  server_->page("/next", page("next"));
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  typeUrl(server_->url("/opener"));
  if (HasFatalFailure()) return;
  const std::string before = run_.log();
  const std::size_t frames = run_.engine()->tracker().frameCount();
  if (c.middle) {
    for (const char* type : {"mousePressed", "mouseReleased"})
      ASSERT_TRUE(run_.command("Input.dispatchMouseEvent",
                               Json{{"type", type}, {"x", 20}, {"y", 20}, {"button", "middle"},
                                    {"buttons", std::string(type) == "mousePressed" ? 4 : 0}, {"clickCount", 1}}
                                   .dump()));
  } else {
    ASSERT_TRUE(run_.eval("document.getElementById('a').click()"));
  }
  ASSERT_TRUE(run_.settleAfter([&] { return run_.log() != before; })) << run_.log();
  EXPECT_EQ(run_.log(), record(server_->url("/popup"), "", "", c.target) + before);
  EXPECT_EQ(bytes(run_.sink()->m_strLastURL), server_->url("/opener"));  // not the top-level object
  expectBalanced();

  // It goes on as itself: the same name, and no object of the first tab's.
  const std::string popup = newestPage(2);
  ASSERT_FALSE(popup.empty());
  ASSERT_TRUE(evalIn(popup, "location.href = '/next'"));
  ASSERT_TRUE(run_.settleAfter([&] { return entriesOf(run_.log()).size() == entriesOf(before).size() + 2; }));
  EXPECT_EQ(entriesOf(run_.log()).front(), record(server_->url("/next"), "", "", c.target));
  expectBalanced();

  // Closed: gone without a word, its objects let go.
  const std::string afterAll = run_.log();
  ASSERT_TRUE(run_.command("Target.closeTarget", Json{{"targetId", popup}}.dump(), false));
  ASSERT_TRUE(run_.runUntil([&] { return run_.engine()->pages().size() == 1; }, 10s));
  ASSERT_TRUE(run_.settle());
  EXPECT_EQ(run_.log(), afterAll);
  EXPECT_EQ(run_.engine()->tracker().frameCount(), frames);
  EXPECT_TRUE(::IsWindow(run_.dialog()->m_hTrackedWnd));
  EXPECT_TRUE(backend().messageBoxes().empty());
  expectBalanced();
}

INSTANTIATE_TEST_SUITE_P(
    Openings, OpenedWindowsTest,
    ::testing::Values(
        OpenCase{"TargetBlank", "<a id=a target=_blank href='/popup'>x</a>", "_blank"},
        OpenCase{"NamedTarget", "<a id=a target=mywin href='/popup'>x</a>", "mywin"},
        OpenCase{"WindowOpenNamed", "<a id=a href='#' onclick=\"window.open('/popup', 'wname'); return false\">x</a>",
                 "wname"},
        // window.open without a name opens a window as _blank does.
        OpenCase{"WindowOpenUnnamed", "<a id=a href='#' onclick=\"window.open('/popup'); return false\">x</a>",
                 "_blank"},
        OpenCase{"MiddleClick", "<a id=a href='/popup' style='display:block;width:100vw;height:100vh'>x</a>", "",
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// A reload in any window or frame writes nothing and leaves the counts as they were; a meta
// refresh to the page's own URL is a navigation each time.
TEST_F(WindowsTest, ReloadsAnywhereAreNoNavigationsAndMetaRefreshesAre) {
  server_->page("/opener", page("<iframe name=inner src='/child'></iframe>"
                                "<a id=a target=mywin href='/popup'>x</a>"));
  server_->page("/child", page("child"));
  server_->page("/popup", page("popup"));
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  typeUrl(server_->url("/opener"));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run_.settleAfter([&] { return entriesOf(run_.log()).size() == 2; }));
  std::string before = run_.log();
  ASSERT_TRUE(run_.eval("document.getElementById('a').click()"));
  ASSERT_TRUE(run_.settleAfter([&] { return run_.log() != before; }));
  const std::string popup = newestPage(2);
  ASSERT_FALSE(popup.empty());
  before = run_.log();
  const std::size_t seen = notifications().size();

  struct Way {
    const char* what;
    std::function<bool()> reload;
    const char* path;
  } ways[] = {
      {"F5 in the window", [&] { return inPage(popup, "Page.reload", Json::object()).has_value(); }, "/popup"},
      {"location.reload() in the window", [&] { return evalIn(popup, "location.reload()").has_value(); }, "/popup"},
      {"the frame's location.reload()", [&] { return run_.eval("frames[0].location.reload()").has_value(); }, "/child"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    const std::size_t requests = server_->requestsFor(way.path).size();
    ASSERT_TRUE(way.reload());
    ASSERT_TRUE(run_.settleAfter([&] { return server_->requestsFor(way.path).size() > requests; }));
    run_.runFor(300ms);
    EXPECT_EQ(run_.log(), before);
    EXPECT_EQ(notificationsSince(seen), std::vector<Notification>{});
    expectBalanced();
  }

  // The page refreshes itself to its own URL three times: three navigations.
  int loads = 0;
  server_->route("/meta.html", [&loads](const HttpServer::Request&) {
    HttpServer::Response r;
    r.body = ++loads < 4 ? "<html><head><meta http-equiv='refresh' content='0;url=/meta.html'></head></html>"
                         : page("done");
    return r;
  });
  typeUrl(server_->url("/meta.html"));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run_.settleAfter([&] { return server_->requestsFor("/meta.html").size() == 4; }));
  const std::string meta = record(server_->url("/meta.html"));
  EXPECT_EQ(run_.log(), meta + meta + meta + meta + before);
  expectBalanced();
}

// The browser's window, moved through the window system, goes where it was asked to and says
// so; moving it records nothing.
TEST_F(WindowsTest, TheBrowsersWindowGoesWhereTheWindowSystemMovesIt) {
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  const HWND browser = run_.dialog()->m_hTrackedWnd;
  ASSERT_TRUE(::IsWindow(browser));
  for (const RECT& want : {RECT{40, 30, 680, 510}, RECT{120, 90, 920, 690}}) {
    ASSERT_TRUE(::MoveWindow(browser, want.left, want.top, want.right - want.left, want.bottom - want.top, TRUE));
    RECT got{};
    ASSERT_TRUE(::GetWindowRect(browser, &got));
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
  }
  ASSERT_TRUE(run_.settle());
  EXPECT_EQ(run_.log(), "");
  expectBalanced();
}

// The user's own tabs, opened and used with the keyboard on a display of the test's own; the
// first tab closed while another stays says nothing; the last one closed says so once.
class UserTabsTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    for (const char* tool : {"Xvfb", "jwm", "xdotool"})
      if (!vl::e2e::haveTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/bootstrap installs it)";
    std::string why;
    display_ = std::make_unique<vl::e2e::Display>();
    ASSERT_TRUE(display_->start(tempDir_, &why)) << why;
  }
  void TearDown() override {
    WindowsTest::TearDown();
    display_.reset();
    if (oldDisplay_) ::setenv("DISPLAY", oldDisplay_->c_str(), 1);
    else ::unsetenv("DISPLAY");
  }

  // Keys to the browser's window, as the user types them.
  void keysToBrowser(const std::vector<std::string>& keys) {
    vl::e2e::Window w = 0;
    ASSERT_TRUE(vl::e2e::waitUntil(
        [&] {
          auto windows = vl::e2e::visibleWindowsOf(run_.browser()->pid);
          if (windows.empty()) return false;
          w = windows.front();
          return true;
        },
        10s));
    vl::e2e::activate(w);
    vl::e2e::keys(keys);
  }
  void typeIntoTheBar(const std::string& url) {
    keysToBrowser({"ctrl+l"});
    vl::e2e::typeText(url);
    vl::e2e::keys({"Delete", "Return"});
  }

  std::optional<std::string> oldDisplay_ = std::getenv("DISPLAY") ? std::optional<std::string>(std::getenv("DISPLAY"))
                                                                  : std::nullopt;
  std::unique_ptr<vl::e2e::Display> display_;
};

TEST_F(UserTabsTest, ATabOpenedWithTheKeyboardAndTheFirstOneClosed) {
  server_->page("/typed", page("typed"));
  server_->page("/later", page("later"));
  startAndLoadStartPage();
  if (HasFatalFailure()) return;

  // Ctrl+T and a URL typed into it: that tab's records, without a name (the browser's own new
  // tab page is none).
  keysToBrowser({"ctrl+t"});
  const std::string tab = newestPage(2);
  ASSERT_FALSE(tab.empty());
  ASSERT_TRUE(run_.settle());
  const std::string before = run_.log();
  EXPECT_EQ(before, "");
  typeIntoTheBar(server_->url("/typed"));
  ASSERT_TRUE(run_.settleAfter([&] { return run_.log() != before; })) << run_.log();
  EXPECT_EQ(run_.log(), record(server_->url("/typed")) + before);
  EXPECT_EQ(bytes(run_.sink()->m_strLastURL), "");  // the first tab's record, it is not
  expectBalanced();

  // The first tab closed: the browser still has a window; nothing is said, and the other tab
  // goes on being recorded.
  ASSERT_TRUE(run_.command("Target.closeTarget", Json{{"targetId", run_.engine()->pageTarget()}}.dump(), false));
  ASSERT_TRUE(run_.runUntil([&] { return run_.engine()->pages().size() == 1; }, 10s));
  run_.runFor(2500ms);  // the dialog's watch ticks meanwhile
  EXPECT_TRUE(backend().messageBoxes().empty());
  EXPECT_TRUE(::IsWindow(run_.dialog()->m_hTrackedWnd));
  const std::string afterClose = run_.log();
  typeIntoTheBar(server_->url("/later"));
  ASSERT_TRUE(run_.settleAfter([&] { return run_.log() != afterClose; })) << run_.log();
  EXPECT_EQ(run_.log(), record(server_->url("/later")) + afterClose);
  expectBalanced();

  // The last window closed: said once, and nothing more.
  keysToBrowser({"ctrl+w"});
  ASSERT_TRUE(run_.runUntil([&] { return !backend().messageBoxes().empty(); }, 10s)) << "nobody was told";
  run_.runFor(2500ms);
  EXPECT_EQ(boxTexts(), std::vector<std::string>{kBrowserClosed});
  EXPECT_EQ(run_.log(), record(server_->url("/later")) + afterClose);
  expectBalanced();
}

}  // namespace
}  // namespace vl::test
