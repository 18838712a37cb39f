// The tracker dialog above the browser's windows, from the start (whichever of the two windows
// the display shows first), when the browser's window is raised, and when the browser opens a
// window of its own: on a bare X display, as `xvfb-run -a velloc` gives it, where no window
// manager honours the dialog's stay-on-top and the program keeps it there itself, and under
// one that honours it (jwm). Checked in the stacking order and on the screen: the pages are
// red, the dialog is not.
#include <algorithm>

#include "scenario.h"

namespace vl::e2e {
namespace {

class StackingTest : public Scenario, public ::testing::WithParamInterface<bool> {
 protected:
  StackingTest() { windowManager_ = GetParam(); }

  // Bottom first: as the window manager stacks the windows it manages, or as the X server
  // stacks the root's children when there is none.
  std::vector<Window> order() const { return windowManager_ ? stackingOrder() : rootStacking(); }

  // The dialog lies above each of `windows` in the stacking order, and the screen shows it
  // whole, while the browser's page beside it shows red (the picture is of what it meant to
  // show). Pictures stay in the artifacts as `name`.png.
  void expectDialogOnTop(const std::vector<Window>& windows, const std::string& name) {
    SCOPED_TRACE(name);
    // Restacking follows the browser's own change; the order is looked at once it has settled.
    const auto above = [&] {
      const auto order = this->order();
      const auto at = [&](Window w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
      const long dialog = at(tracker_);
      if (dialog == static_cast<long>(order.size())) return false;
      return std::all_of(windows.begin(), windows.end(), [&](Window w) {
        const long other = at(w);
        return other < static_cast<long>(order.size()) && other < dialog;
      });
    };
    EXPECT_TRUE(waitUntil(above, 5s)) << "the dialog is not above the browser's windows in the stacking order";

    const std::string picture = artifacts_ + "/" + name + ".png";
    ASSERT_TRUE(screenshot(picture));
    const std::optional<Box> dialog = windowBox(tracker_);
    const std::optional<Box> page = windowBox(browser_);
    ASSERT_TRUE(dialog && page);
    // Left of the dialog, right of the page's button, below the browser's bars: the page.
    const Box beside{page->x + 350, page->y + 250, 150, 150};
    EXPECT_GT(redShare(picture, beside).value_or(0), 0.9) << "the page is not on the screen (see " << picture << ")";
    EXPECT_LT(redShare(picture, *dialog).value_or(1), 0.01) << "a page covers the dialog (see " << picture << ")";
  }
};

constexpr char kRed[] = "position:fixed;left:0;top:0;width:100%;height:100%;background:#f00";

TEST_P(StackingTest, TheDialogStaysAboveTheBrowserAndTheWindowsItOpens) {
  // The start: the browser's window and the dialog came up in an order of their own.
  const auto order = this->order();
  const auto at = [&](Window w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
  EXPECT_LT(at(browser_), at(tracker_)) << "at the start the dialog is under the browser";

  // The browser's window raised (typing into it raises it first) and a red page in it.
  page("/red.html", "Red",
       std::string("<div style=\"") + kRed + "\"></div><button onclick=\"window.open('/popup.html', 'pop', "
                                               "'left=600,top=200,width=640,height=520')\" style=\"" +
           kWholeBlock + "\">popup</button>");
  page("/popup.html", "Popup", std::string("<div style=\"") + kRed + "\"></div>");
  typeUrl(url("/red.html"));
  waitLoaded("/red.html");
  expectDialogOnTop({browser_}, "browser-raised");
  navigated(url("/red.html"));
  expectLog("a URL typed into the raised browser");

  // A window the browser opens itself, over the dialog's place, red too.
  clickPage(kLeftX, kMiddleY);
  navigated(url("/popup.html"), "", "", "pop");
  waitLoaded("/popup.html");
  Window popup = 0;
  waitUntil(
      [&] {
        for (Window w : visibleWindowsOf(browserPid_))
          if (windowTitle(w).rfind("Popup", 0) == 0) popup = w;
        return popup != 0;
      },
      15s);
  ASSERT_NE(popup, 0u) << "no popup window";
  const std::optional<Box> box = windowBox(popup);
  const std::optional<Box> dialog = windowBox(tracker_);
  ASSERT_TRUE(box && dialog);
  EXPECT_TRUE(box->x < dialog->x + dialog->w && dialog->x < box->x + box->w && box->y < dialog->y + dialog->h &&
              dialog->y < box->y + box->h)
      << "the popup does not lie over the dialog's place, so it cannot show whether it covers it";
  expectDialogOnTop({browser_, popup}, "popup-opened");
  expectLog("the popup");
}

INSTANTIATE_TEST_SUITE_P(Display, StackingTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "UnderAWindowManager" : "WithoutAWindowManager";
                         });

}  // namespace
}  // namespace vl::e2e
