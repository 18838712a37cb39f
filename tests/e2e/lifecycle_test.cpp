// The program's life beside the browser: its dialog stays above the browser, it says once that
// its browser was closed by the user and stays open, Esc ends it and leaves the browser
// running, and its About box, from the system menu, shows the program's version. The texts on
// screen are read off screenshots (tesseract).
#include <algorithm>
#include <thread>

#include "program_text.h"
#include "scenario.h"

namespace vl::e2e {
namespace {

using LifecycleTest = Scenario;

const char kBoxTitle[] = "^velloc$";  // the program's message boxes carry its name

long indexIn(const std::vector<Window>& order, Window w) {
  auto it = std::find(order.begin(), order.end(), w);
  return it == order.end() ? -1 : it - order.begin();
}

TEST_F(LifecycleTest, TheDialogStaysAboveTheBrowserWhenTheUserWorksInIt) {
  page("/plain.html", "Plain", "a page to click in");
  typeUrl(url("/plain.html"));
  navigated(url("/plain.html"));
  expectLog("typing a URL");
  waitLoaded("/plain.html");

  clickPage(kLeftX, kMiddleY);  // the browser is the active window now
  const auto order = stackingOrder();
  EXPECT_GT(indexIn(order, tracker_), indexIn(order, browser_)) << "the dialog went below the browser";
  EXPECT_NE(indexIn(order, browser_), -1);
  // Over the browser, the log takes a click without the dialog being raised first.
  const std::optional<std::string> copied = copyLog(false);
  EXPECT_EQ(escaped(copied.value_or("<nothing copied>")), escaped(shownAs(vl::test::record(url("/plain.html")))));
}

TEST_F(LifecycleTest, TheBrowserClosedByItsUserIsReportedOnceAndTheDialogStays) {
  if (!haveTool("tesseract")) GTEST_SKIP() << "tesseract is not installed (scripts/bootstrap installs it)";
  page("/one.html", "One", "one");
  typeUrl(url("/one.html"));
  navigated(url("/one.html"));
  expectLog("typing a URL");
  waitLoaded("/one.html");

  browserKeys({"ctrl+shift+w"});  // the browser's own way of closing its window
  EXPECT_TRUE(waitUntil([&] { return !browserRuns(); }, 20s)) << "the browser did not end";
  const Window box = waitWindow(kBoxTitle, 15s);
  ASSERT_NE(box, 0u) << "no message box";
  const std::string picture = artifacts_ + "/browser-closed.png";
  ASSERT_TRUE(screenshot(picture, box));
  std::string seen;
  EXPECT_TRUE(messageReadsAs(picture, {"\xEC\xB6\x94\xEC\xA0\x81", "IE", "\xEC\xA2\x85\xEB\xA3\x8C"}, &seen))
      << "the message box does not read \"추적 IE 종료\": " << seen;
  EXPECT_TRUE(windowMapped(tracker_)) << "the dialog went with the browser";

  // Once: the watch has stopped, so no second box comes while this one is open or after it.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(visibleWindows(kBoxTitle).size(), 1u);
  activate(box);
  keys({"Return"});
  EXPECT_TRUE(waitUntil([&] { return visibleWindows(kBoxTitle).empty(); }, 10s)) << "OK did not close the box";
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(visibleWindows(kBoxTitle).empty()) << "a second message box";

  // The dialog goes on, its log as it was, until the user ends it.
  EXPECT_TRUE(processAlive(program_));
  EXPECT_TRUE(windowMapped(tracker_));
  expectLog("the message box");
  EXPECT_EQ(pressEscInTracker(), std::optional<int>(0));
}

TEST_F(LifecycleTest, EscEndsTheProgramAndTheBrowserStaysOpenForItsUser) {
  page("/one.html", "One", "one");
  typeUrl(url("/one.html"));
  navigated(url("/one.html"));
  expectLog("typing a URL");

  EXPECT_EQ(pressEscInTracker(), std::optional<int>(0));
  EXPECT_TRUE(waitUntil([&] { return visibleWindows(kTracker).empty(); }, 5s)) << "the dialog is still shown";

  // The browser runs on, window and all, and still goes where its user sends it.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(browserRuns()) << "the browser ended with the program";
  EXPECT_TRUE(windowMapped(browser_));
  page("/after.html", "After", "after");
  typeUrl(url("/after.html"));
  waitLoaded("/after.html");
  EXPECT_TRUE(browserRuns());
}

TEST_F(LifecycleTest, TheAboutBoxFromTheSystemMenuShowsTheProgramsVersion) {
  if (!haveTool("tesseract")) GTEST_SKIP() << "tesseract is not installed (scripts/bootstrap installs it)";
  activate(tracker_);
  const size_t windows = visibleWindowsOf(program_).size();
  keys({"alt+space"});
  EXPECT_TRUE(waitUntil([&] { return visibleWindowsOf(program_).size() > windows; }, 10s)) << "no system menu";
  screenshot(artifacts_ + "/system-menu.png");
  keys({"a"});  // "&About..."
  const Window about = waitWindow("^About\\.\\.\\.$", 15s);
  ASSERT_NE(about, 0u) << "no About box";

  const std::string picture = artifacts_ + "/about.png";
  ASSERT_TRUE(screenshot(picture, about));
  bool shown = false;
  std::string seen;
  for (int scale : {4, 5, 3}) {
    const auto lines = readLines(picture, "eng", 6, scale);
    shown = std::find(lines.begin(), lines.end(), "ver. 0.1.0.0") != lines.end();
    for (const auto& l : lines) seen += l + " | ";
    if (shown) break;
  }
  EXPECT_TRUE(shown) << "the About box does not read \"ver. 0.1.0.0\": " << seen;

  // Esc closes the box, and the dialog goes on; a second Esc ends it.
  activate(about);
  keys({"Escape"});
  EXPECT_TRUE(waitUntil([&] { return !windowMapped(about); }, 10s)) << "Esc left the About box open";
  EXPECT_TRUE(processAlive(program_));
  EXPECT_TRUE(windowMapped(tracker_));
  EXPECT_EQ(pressEscInTracker(), std::optional<int>(0));
}

}  // namespace
}  // namespace vl::e2e
