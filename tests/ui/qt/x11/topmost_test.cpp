// Topmost windows on a bare X display (a private Xvfb, no window manager), with another X
// client in the browser's part: its windows are mapped and raised over ours, and ours must be
// back above the ordinary ones, while its menus (override-redirect) and its own stay-on-top
// windows stay where it put them, and a window manager, once there, is left to do the stacking.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QWidget>

#include "kernel/resources.h"
#include "ui_qt/qt_backend.h"
#include "user/inspect.h"
#include "user/loop.h"
#include "user/winuser.h"

namespace {

using namespace std::chrono_literals;

// A private Xvfb, then the Qt backend on it.
class BareDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    int p[2];
    if (::pipe(p) != 0) return;
    xvfb_ = ::fork();
    if (xvfb_ == 0) {
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      const std::string fd = std::to_string(p[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr);
      ::_exit(127);
    }
    ::close(p[1]);
    std::string number;
    pollfd pf{p[0], POLLIN, 0};
    char c;
    while (::poll(&pf, 1, 20000) > 0 && ::read(p[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(p[0]);
    if (number.empty()) return;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    vl::ui::qt::install(argc_, argv_);
    ready_ = true;
  }
  void TearDown() override {
    if (ready_) vl::ui::qt::uninstall();
    if (xvfb_ > 0) {
      ::kill(xvfb_, SIGTERM);
      ::waitpid(xvfb_, nullptr, 0);
    }
  }
  static bool ready() { return ready_; }

 private:
  static inline bool ready_ = false;
  pid_t xvfb_ = -1;
  int argc_ = 1;
  char name_[16] = "ui_qt_x11_tests";
  char* argv_[2] = {name_, nullptr};
};

const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new BareDisplay);

// The other client: plain xcb, as the browser's toolkit speaks to the server.
class OtherClient {
 public:
  OtherClient() {
    c_ = xcb_connect(nullptr, nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~OtherClient() { xcb_disconnect(c_); }

  // A top-level window over the dialog's place, mapped (and so on top of what is there).
  xcb_window_t window(bool overrideRedirect = false) {
    const xcb_window_t w = xcb_generate_id(c_);
    const uint32_t values[] = {overrideRedirect ? 1u : 0u};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 1200, 780, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    return w;
  }
  void map(xcb_window_t w) {
    xcb_map_window(c_, w);
    xcb_flush(c_);
  }
  void raise(xcb_window_t w) {
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, above);
    xcb_flush(c_);
  }
  void destroy(xcb_window_t w) {
    xcb_destroy_window(c_, w);
    xcb_flush(c_);
  }
  // Marks the window as staying on top, as a client does before mapping it.
  void markAbove(xcb_window_t w) {
    const xcb_atom_t state = atom("_NET_WM_STATE"), above = atom("_NET_WM_STATE_ABOVE");
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM, 32, 1, &above);
  }
  // A window manager's announcement: the root and the window name the window.
  void announceManager(xcb_window_t w) {
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, check, XCB_ATOM_WINDOW, 32, 1, &w);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, check, XCB_ATOM_WINDOW, 32, 1, &w);
    xcb_flush(c_);
  }
  void withdrawManager() {
    xcb_delete_property(c_, root_, atom("_NET_SUPPORTING_WM_CHECK"));
    xcb_flush(c_);
  }
  // The root's children, bottom first.
  std::vector<xcb_window_t> stacking() {
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    if (!r) return {};
    const xcb_window_t* kids = xcb_query_tree_children(r);
    std::vector<xcb_window_t> order(kids, kids + xcb_query_tree_children_length(r));
    std::free(r);
    return order;
  }

 private:
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
};

INT_PTR CALLBACK dialogProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

class TopmostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!BareDisplay::ready()) GTEST_SKIP() << "no Xvfb to run a display on (scripts/bootstrap installs it)";
    // The program's tracker dialog (DS_SYSMODAL: topmost), shown.
    dlg_ = CreateDialogParamA(vl::kernel::moduleInstance(), MAKEINTRESOURCEA(102), nullptr, dialogProc, 0);
    ASSERT_NE(dlg_, nullptr);
    ShowWindow(dlg_, SW_SHOW);
    vl::ui::qt::settle();
    ASSERT_TRUE(settled([&] { return at(xid(dlg_)) >= 0; })) << "the dialog's window is not on the display";
  }
  void TearDown() override {
    for (HWND h : vl::user::topLevelWindows()) DestroyWindow(h);
    vl::ui::qt::settle();
  }

  static xcb_window_t xid(HWND h) {
    QWidget* w = vl::ui::qt::widgetFor(h);
    return w ? static_cast<xcb_window_t>(w->winId()) : 0;
  }
  long at(xcb_window_t w) {
    const auto order = other_.stacking();
    const auto it = std::find(order.begin(), order.end(), w);
    return it == order.end() ? -1 : it - order.begin();
  }
  // Runs the loop until `pred` holds, for at most two seconds. The keeper's work wakes no
  // window, so the loop is let run in short turns, `pred` looked at between them.
  bool settled(const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      turn(20ms);
    }
    return true;
  }
  // Runs the loop for a while, for what must not happen.
  void idle() { turn(300ms); }
  static void turn(std::chrono::milliseconds length) {
    vl::user::runUntil([] { return false; }, vl::user::now() + std::chrono::duration_cast<vl::user::Millis>(length));
  }

  OtherClient other_;
  HWND dlg_ = nullptr;
};

TEST_F(TopmostTest, AWindowMappedOrRaisedLaterGoesBackUnderTheDialog) {
  const xcb_window_t browser = other_.window();
  other_.map(browser);
  EXPECT_TRUE(settled([&] { return at(browser) >= 0 && at(browser) < at(xid(dlg_)); }))
      << "a window mapped after the dialog stays over it";

  // Raised by its own client, again and again.
  for (int i = 0; i < 3; ++i) {
    other_.raise(browser);
    EXPECT_TRUE(settled([&] { return at(browser) < at(xid(dlg_)); })) << "raise " << i;
  }

  // A second window, made over the dialog while hidden (nothing to see yet) and shown later.
  const xcb_window_t second = other_.window();
  idle();
  other_.map(second);
  EXPECT_TRUE(settled([&] { return at(browser) < at(xid(dlg_)) && at(second) < at(xid(dlg_)); }));
  other_.destroy(second);
  other_.destroy(browser);
}

TEST_F(TopmostTest, TheWindowsOwnedByTheDialogStayAboveItAndBothAboveTheOthers) {
  // A popup the dialog owns is topmost with it, and above it (the window system's order).
  HWND owned = CreateWindowExA(0, "Static", "owned", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, dlg_, nullptr, nullptr,
                               nullptr);
  ASSERT_NE(owned, nullptr);
  vl::ui::qt::settle();
  const xcb_window_t browser = other_.window();
  other_.map(browser);
  other_.raise(browser);
  EXPECT_TRUE(settled([&] {
    const long b = at(browser), d = at(xid(dlg_)), o = at(xid(owned));
    return b >= 0 && b < d && d < o;
  })) << "browser " << at(browser) << ", dialog " << at(xid(dlg_)) << ", owned " << at(xid(owned));
  other_.destroy(browser);
}

TEST_F(TopmostTest, MenusAndTheOtherClientsOwnStayOnTopWindowsAreNotCovered) {
  const xcb_window_t browser = other_.window();
  other_.map(browser);
  ASSERT_TRUE(settled([&] { return at(browser) >= 0 && at(browser) < at(xid(dlg_)); }));

  // A menu of the browser's (override-redirect), and a window it keeps on top of its own.
  const xcb_window_t menu = other_.window(true);
  other_.map(menu);
  const xcb_window_t above = other_.window();
  other_.markAbove(above);
  other_.map(above);
  idle();
  EXPECT_GT(at(menu), at(xid(dlg_))) << "the dialog was put over the browser's menu";
  EXPECT_GT(at(above), at(xid(dlg_))) << "the dialog was put over a window that stays on top itself";
  // The dialog still lies directly over the browser's window, under the rest.
  EXPECT_LT(at(browser), at(xid(dlg_)));
  other_.destroy(above);
  other_.destroy(menu);
  other_.destroy(browser);
}

TEST_F(TopmostTest, AWindowManagerOnceThereDoesTheStackingAndOneThatHasGoneNoLonger) {
  const xcb_window_t manager = other_.window(true);  // its check window, never mapped
  other_.announceManager(manager);
  const xcb_window_t browser = other_.window();
  other_.map(browser);
  idle();
  EXPECT_GT(at(browser), at(xid(dlg_))) << "the dialog was restacked under a window manager";

  // The manager has gone, leaving its announcement behind: the keeper takes over again at
  // the next change.
  other_.destroy(manager);
  const xcb_window_t later = other_.window();
  other_.map(later);
  EXPECT_TRUE(settled([&] { return at(browser) < at(xid(dlg_)) && at(later) < at(xid(dlg_)); }));
  other_.withdrawManager();
  other_.destroy(later);
  other_.destroy(browser);
}

}  // namespace
