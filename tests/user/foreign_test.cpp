/*
 * Checks that a handle made for a window outside this program behaves as a window in the API while
 * its calls end up at a provider object. A fake provider records what reaches it, and each test
 * keeps its own shared pointer to the fake, so it can both change the answers and read the
 * records. The tests follow a handle from creation through use to its end, which comes either when
 * the provider reports the window gone or when the handle is forgotten.
 */
#include <gtest/gtest.h>

#include "user/foreign.h"
#include "user_fixture.h"

namespace vl::user::testing {
namespace {

class FakeBrowserWindow : public ForeignWindowProvider {
 public:
  bool exists() override {
    ++existsCalls;
    return alive;
  }
  RECT windowRect() override { return rect; }
  bool show(int cmd) override {
    shows.push_back(cmd);
    // Returns the visibility from before the call, as ShowWindow does, so the old value is saved
    // before it is overwritten.
    bool was = visible;
    visible = cmd != SW_HIDE;
    return was;
  }
  bool enableScrollBar(UINT which, UINT arrows) override {
    scroll.emplace_back(which, arrows);
    return true;
  }
  // A provider is not told the handle, so the record has a null window.
  void postMessage(UINT msg, WPARAM wParam, LPARAM lParam) override { posted.push_back(Logged{nullptr, msg, wParam, lParam}); }

  bool alive = true;
  bool visible = false;
  int existsCalls = 0;
  RECT rect{100, 50, 900, 650};
  std::vector<int> shows;
  std::vector<std::pair<UINT, UINT>> scroll;
  std::vector<Logged> posted;
};

class ForeignTest : public UserTest {};

TEST_F(ForeignTest, CallsReachTheProvider) {
  auto p = std::make_shared<FakeBrowserWindow>();
  HWND h = createForeignWindow(p);
  ASSERT_TRUE(h);
  EXPECT_TRUE(isForeignWindow(h));
  EXPECT_TRUE(IsWindow(h));
  RECT r;
  ASSERT_TRUE(GetWindowRect(h, &r));
  EXPECT_TRUE(EqualRect(&r, &p->rect));
  EXPECT_TRUE(EnableScrollBar(h, SB_BOTH, ESB_DISABLE_BOTH));
  EXPECT_EQ(p->scroll, (std::vector<std::pair<UINT, UINT>>{{SB_BOTH, ESB_DISABLE_BOTH}}));
  // False is the success case here: the fake starts hidden, and the result tells the earlier
  // state.
  EXPECT_FALSE(ShowWindow(h, SW_SHOWNORMAL));
  EXPECT_EQ(p->shows, (std::vector<int>{SW_SHOWNORMAL}));
  EXPECT_TRUE(IsWindowVisible(h));
  LPARAM pos = MAKELPARAM(400, 300);
  EXPECT_TRUE(PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, pos));
  EXPECT_TRUE(PostMessageA(h, WM_LBUTTONUP, MK_LBUTTON, pos));
  ASSERT_EQ(p->posted.size(), 2u);
  EXPECT_EQ(p->posted[0].msg, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(p->posted[1].msg, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_EQ(p->posted[1].wParam, static_cast<WPARAM>(MK_LBUTTON));
  EXPECT_EQ(p->posted[1].lParam, pos);
  // Nothing went into the own queue.
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_LBUTTONDOWN, WM_LBUTTONUP, PM_REMOVE));
  // Not a window of this program: no class, no long values, no destruction.
  char name[16];
  EXPECT_EQ(GetClassNameA(h, name, sizeof name), 0);
  EXPECT_FALSE(DestroyWindow(h));
}

TEST_F(ForeignTest, HandleStopsBeingAWindowForGoodOnceItsWindowIsGone) {
  auto p = std::make_shared<FakeBrowserWindow>();
  HWND h = createForeignWindow(p);
  EXPECT_TRUE(IsWindow(h));
  p->alive = false;
  // This call is where the window system gets to see exists() answer false. It has to stand
  // between the two changes of `alive`, or the loss could go unnoticed.
  EXPECT_FALSE(IsWindow(h));
  p->alive = true;  // a later answer does not bring it back
  EXPECT_FALSE(IsWindow(h));
  RECT r;
  EXPECT_FALSE(GetWindowRect(h, &r));
  EXPECT_FALSE(PostMessageA(h, WM_LBUTTONDOWN, 0, 0));
  EXPECT_TRUE(p->posted.empty());
  // Only the test's own pointer is left.
  EXPECT_EQ(p.use_count(), 1);  // the window system let go of the provider
}

TEST_F(ForeignTest, ForgottenHandlesAreNotWindows) {
  auto p = std::make_shared<FakeBrowserWindow>();
  HWND h = createForeignWindow(p);
  // The provider still says that its window exists, so it is the forgetting alone that ends the
  // handle.
  forgetForeignWindow(h);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(createForeignWindow(nullptr), nullptr);
  // The same provider can be registered again but gets a new handle, so a stale copy of the old
  // one does not come to mean the new window.
  EXPECT_NE(createForeignWindow(p), h);
}

TEST_F(ForeignTest, ADialogCanOwnOrTrackIt) {
  auto p = std::make_shared<FakeBrowserWindow>();
  HWND browser = createForeignWindow(p);
  // A window owned by the foreign window: created, and its owner reported.
  HWND popup = CreateWindowExA(0, "Logger", "", WS_POPUP, 0, 0, 10, 10, browser, nullptr, nullptr, nullptr);
  ASSERT_TRUE(popup);
  EXPECT_EQ(GetWindow(popup, GW_OWNER), browser);
}

}  // namespace
}  // namespace vl::user::testing
