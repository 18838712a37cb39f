// Navigations of frames and of windows the page opens: a frameset and nested iframes of the
// same and of another site, links into named frames, a reload of a frameset (nothing logged),
// a new tab and a named popup. A frame's record carries the frame's name, Korean ones in code
// page 949.
#include "scenario.h"

namespace vl::e2e {
namespace {

using FrameTest = Scenario;

const char kLeftName[] = "\xEC\x99\xBC\xEC\xAA\xBD";   // "왼쪽"
const char kInnerName[] = "\xEC\x95\x88\xEC\xAA\xBD";  // "안쪽"
const char kPopupName[] = "\xEC\x83\x88\xEC\xB0\xBD";  // "새창"

TEST_F(FrameTest, AFramesetsFramesAreLoggedByNameAndALinkIntoANamedFrame) {
  server_.page("/frames.html",
               std::string("<html><head><title>Frames</title></head>"
                           "<frameset cols=\"40%,60%\"><frame name=\"") +
                   kLeftName + "\" src=\"/left.html\"><frame name=\"right\" src=\"/right.html\"></frameset></html>");
  page("/left.html", "Left",
       std::string("<a href=\"/right2.html\" target=\"right\" style=\"") + kWholeBlock + "\">into the right frame</a>");
  // The right frame after the left one has loaded, so that their records come in one order.
  server_.route("/right.html", [this](const Server::Request&) {
    const int asked = static_cast<int>(server_.requestsFor("/right.html").size());
    waitUntil([&] { return loads("/left.html") >= asked; }, 10s);
    Server::Response r;
    r.body = document("Right", "right");
    return r;
  });
  page("/right2.html", "Right 2", "right 2");

  typeUrl(url("/frames.html"));
  navigated(url("/frames.html"));
  navigated(url("/left.html"), "", "", cp949(kLeftName));
  navigated(url("/right.html"), "", "", "right");
  expectLog("opening the frameset");
  waitLoaded("/left.html");
  waitLoaded("/right.html");

  clickPage(kLeftX, kMiddleY);  // in the left frame
  navigated(url("/right2.html"), "", "", "right");
  expectLog("the left frame's link into the right one");
  waitLoaded("/right2.html");

  // A reload of the frameset and its frames logs nothing...
  browserKeys({"F5"});
  waitLoaded("/left.html", 2);
  expectLogStays("reloading the frameset");
  EXPECT_EQ(server_.requestsFor("/frames.html").size(), 2u);
  // ...and the frames it made are named frames as before.
  clickPage(kLeftX, kMiddleY);
  navigated(url("/right2.html"), "", "", "right");
  expectLog("the link after the reload");
}

TEST_F(FrameTest, NestedFramesOfTwoSitesAreLoggedAndNamedTargetsReachThem) {
  // The top page on 127.0.0.1, its frame on localhost (another site), and in that one a frame
  // of 127.0.0.1 again.
  page("/nest.html", "Nest",
       std::string("<a href=\"") + url("/inner2.html") + "\" target=\"" + kInnerName + "\" style=\"" + kUpperBlock +
           "\">inner</a><a href=\"" + url("/outer2.html", "localhost") + "\" target=\"outer\" style=\"" + kLowerBlock +
           "\">outer</a><iframe name=\"outer\" src=\"" + url("/outer.html", "localhost") +
           "\" style=\"position:fixed;left:340px;top:0;width:400px;height:80vh\"></iframe>");
  page("/outer.html", "Outer",
       std::string("<iframe name=\"") + kInnerName + "\" src=\"" + url("/inner.html") +
           "\" style=\"width:300px;height:300px\"></iframe>");
  page("/inner.html", "Inner", "inner");
  page("/inner2.html", "Inner 2", "inner 2");
  page("/outer2.html", "Outer 2", "outer 2");

  typeUrl(url("/nest.html"));
  navigated(url("/nest.html"));
  navigated(url("/outer.html", "localhost"), "", "", "outer");
  navigated(url("/inner.html"), "", "", cp949(kInnerName));
  expectLog("opening the nested frames");
  waitLoaded("/nest.html");
  waitLoaded("/inner.html");

  // The top page's links: into the frame inside the other site's frame, and into that frame.
  clickPage(kLeftX, kUpperY);
  navigated(url("/inner2.html"), "", "", cp949(kInnerName));
  expectLog("a link into the innermost frame");
  waitLoaded("/inner2.html");
  clickPage(kLeftX, kLowerY);
  navigated(url("/outer2.html", "localhost"), "", "", "outer");
  expectLog("a link into the other site's frame");
  expectLogStays("the frames' links");
}

TEST_F(FrameTest, WindowsThePageOpensAreLoggedWithTheirNames) {
  page("/opener.html", "Opener",
       std::string("<a href=\"/tab.html\" target=\"_blank\" style=\"") + kUpperBlock +
           "\">new tab</a>"
           "<button onclick=\"window.open('/popup.html', '" +
           kPopupName + "', 'width=500,height=400')\" style=\"" + kLowerBlock + "\">popup</button>");
  page("/tab.html", "Tab", "tab");
  page("/popup.html", "Popup", "popup");
  typeUrl(url("/opener.html"));
  navigated(url("/opener.html"));
  expectLog("opening the page");
  waitLoaded("/opener.html");

  clickPage(kLeftX, kUpperY);
  navigated(url("/tab.html"), "", "", "_blank");
  expectLog("a link to a new tab");
  waitLoaded("/tab.html");

  browserKeys({"ctrl+1"});  // back to the opener's tab
  EXPECT_TRUE(waitUntil([&] { return windowTitle(browser_).rfind("Opener", 0) == 0; }, 10s))
      << "the opener's tab did not come back: " << windowTitle(browser_);
  clickPage(kLeftX, kLowerY);
  navigated(url("/popup.html"), "", "", cp949(kPopupName));
  expectLog("a named popup window");
  waitLoaded("/popup.html");
  EXPECT_EQ(visibleWindowsOf(browserPid_).size(), 2u) << "the popup is a window of its own";
  expectLogStays("the popup");
}

}  // namespace
}  // namespace vl::e2e
