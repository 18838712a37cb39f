// Tabs and windows as a user has them: a tab of the user's own, the first tab closed while
// another stays, a window the page opened reloaded with F5, and a frame whose server never
// answers.
#include <thread>

#include "scenario.h"

namespace vl::e2e {
namespace {

using WindowsTest = Scenario;

const char kBoxTitle[] = "^velloc$";  // the program's message boxes carry its name

// The browser's window whose title starts with `title`, waiting for it.
Window browserWindowTitled(pid_t browser, const std::string& title) {
  Window found = 0;
  waitUntil(
      [&] {
        for (Window w : visibleWindowsOf(browser))
          if (windowTitle(w).rfind(title, 0) == 0) found = w;
        return found != 0;
      },
      15s);
  return found;
}

TEST_F(WindowsTest, TheUsersOwnTabIsLoggedAndClosingTheFirstTabEndsNothing) {
  page("/one.html", "One", "one");
  page("/typed.html", "Typed", "typed");
  page("/later.html", "Later", "later");
  typeUrl(url("/one.html"));
  navigated(url("/one.html"));
  expectLog("typing a URL");
  waitLoaded("/one.html");

  // A new tab: the browser's own new tab page is no record; what the user types there is, without
  // a name.
  browserKeys({"ctrl+t"});
  EXPECT_TRUE(waitUntil([&] { return windowTitle(browser_).rfind("New Tab", 0) == 0; }, 10s))
      << "no new tab: " << windowTitle(browser_);
  expectLogStays("a new tab");
  typeUrl(url("/typed.html"));
  navigated(url("/typed.html"));
  expectLog("a URL typed into the new tab");
  waitLoaded("/typed.html");

  // The first tab closed: the browser's window is still there, and nothing is said.
  browserKeys({"ctrl+1"});
  EXPECT_TRUE(waitUntil([&] { return windowTitle(browser_).rfind("One", 0) == 0; }, 10s))
      << "the first tab did not come forward: " << windowTitle(browser_);
  browserKeys({"ctrl+w"});
  EXPECT_TRUE(waitUntil([&] { return windowTitle(browser_).rfind("Typed", 0) == 0; }, 10s))
      << "the first tab did not close: " << windowTitle(browser_);
  std::this_thread::sleep_for(2500ms);  // the dialog's watch ticks meanwhile
  EXPECT_TRUE(visibleWindows(kBoxTitle).empty()) << "a message box for the first tab";
  typeUrl(url("/later.html"));
  navigated(url("/later.html"));
  expectLog("a URL typed after the first tab closed");
  waitLoaded("/later.html");

  // The last window closed: said once.
  browserKeys({"ctrl+shift+w"});
  EXPECT_TRUE(waitUntil([&] { return !browserRuns(); }, 20s)) << "the browser did not end";
  const Window box = waitWindow(kBoxTitle, 15s);
  ASSERT_NE(box, 0u) << "no message box";
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(visibleWindows(kBoxTitle).size(), 1u);
  activate(box);
  keys({"Return"});
  EXPECT_TRUE(waitUntil([&] { return visibleWindows(kBoxTitle).empty(); }, 10s)) << "OK did not close the box";
  expectLogStays("the browser's end");
}

TEST_F(WindowsTest, AFrameWhoseServerNeverAnswersIsLoggedByName) {
  server_.route("/hang", [](const Server::Request&) {
    Server::Response r;
    r.delay = 120s;
    return r;
  });
  page("/frames.html", "Frames", "<iframe name=\"hangframe\" src=\"/hang\"></iframe>");
  typeUrl(url("/frames.html"));
  navigated(url("/frames.html"));
  navigated(url("/hang"), "", "", "hangframe");
  expectLog("a frame that waits for its server");
  waitRequested("/hang");
  expectLogStays("the frame waiting");
}

TEST_F(WindowsTest, AReloadInAWindowThePageOpenedIsNotLogged) {
  page("/opener.html", "Opener",
       std::string("<button onclick=\"window.open('/popup.html', 'mywin', 'width=500,height=400')\" style=\"") +
           kWholeBlock + "\">popup</button>");
  page("/popup.html", "Popup", "popup");
  typeUrl(url("/opener.html"));
  navigated(url("/opener.html"));
  expectLog("opening the page");
  waitLoaded("/opener.html");
  clickPage(kLeftX, kMiddleY);
  navigated(url("/popup.html"), "", "", "mywin");
  expectLog("the popup");
  waitLoaded("/popup.html");

  const Window popup = browserWindowTitled(browserPid_, "Popup");
  ASSERT_NE(popup, 0u) << "no popup window";
  int times = 1;
  for (const char* key : {"F5", "ctrl+r"}) {
    activate(popup);
    keys({key});
    waitLoaded("/popup.html", ++times);
    expectLogStays(std::string("reloading the popup with ") + key);
  }
}

}  // namespace
}  // namespace vl::e2e
