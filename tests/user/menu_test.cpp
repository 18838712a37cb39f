#include <gtest/gtest.h>

#include "user_fixture.h"

namespace vl::user::testing {
namespace {

class MenuTest : public UserTest {
 protected:
  std::vector<std::pair<UINT_PTR, std::string>> items(HMENU m) {
    std::vector<std::pair<UINT_PTR, std::string>> out;
    for (const auto& it : menuItems(m)) out.emplace_back((it.flags & MF_SEPARATOR) ? 0 : it.id, it.text);
    return out;
  }
  static constexpr DWORD kTracker = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                                    WS_MAXIMIZEBOX | WS_VISIBLE;
};

TEST_F(MenuTest, SystemMenuHasTheStandardItems) {
  HWND h = topLevel(kTracker);
  HMENU m = GetSystemMenu(h, FALSE);
  ASSERT_TRUE(m);
  EXPECT_EQ(GetSystemMenu(h, FALSE), m);
  std::vector<std::pair<UINT_PTR, std::string>> expected{
      {SC_RESTORE, "&Restore"},   {SC_MOVE, "&Move"}, {SC_SIZE, "&Size"}, {SC_MINIMIZE, "Mi&nimize"},
      {SC_MAXIMIZE, "Ma&ximize"}, {0, ""},           {SC_CLOSE, "&Close\tAlt+F4"}};
  EXPECT_EQ(items(m), expected);
  EXPECT_EQ(GetMenuItemCount(m), 7);
  EXPECT_EQ(GetMenuItemID(m, 6), static_cast<UINT>(SC_CLOSE));
  EXPECT_TRUE(GetMenuState(m, SC_RESTORE, MF_BYCOMMAND) & MF_GRAYED);  // nothing to restore yet
  EXPECT_FALSE(GetMenuState(m, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(m, 5, MF_BYPOSITION) & MF_SEPARATOR);
  char text[32];
  EXPECT_EQ(GetMenuStringA(m, SC_MOVE, text, sizeof text, MF_BYCOMMAND), 5);
  EXPECT_STREQ(text, "&Move");
  EXPECT_EQ(GetMenuState(m, 0x4242, MF_BYCOMMAND), static_cast<UINT>(-1));
}

TEST_F(MenuTest, DialogFrameGetsTheShortMenuAndNoSysMenuGetsNone) {
  HWND about = topLevel(WS_POPUP | WS_CAPTION | WS_SYSMENU, {0, 0, 100, 100}, WS_EX_DLGMODALFRAME);
  EXPECT_EQ(items(GetSystemMenu(about, FALSE)),
            (std::vector<std::pair<UINT_PTR, std::string>>{{SC_MOVE, "&Move"}, {SC_CLOSE, "&Close\tAlt+F4"}}));
  HWND plain = topLevel(WS_POPUP | WS_CAPTION);
  EXPECT_EQ(GetSystemMenu(plain, FALSE), nullptr);
}

TEST_F(MenuTest, AppendedItemsGoAfterCloseAndRevertRestoresTheStandardMenu) {
  HWND h = topLevel(kTracker);
  HMENU m = GetSystemMenu(h, FALSE);
  EXPECT_TRUE(AppendMenuA(m, MF_SEPARATOR, 0, nullptr));
  EXPECT_TRUE(AppendMenuA(m, MF_STRING, 0x0010, "&About..."));
  EXPECT_EQ(GetMenuItemCount(m), 9);
  EXPECT_EQ(GetMenuItemID(m, 8), 0x0010u);
  EXPECT_EQ(menuItems(systemMenu(h)).back().text, "&About...");
  EXPECT_EQ(GetSystemMenu(h, TRUE), nullptr);
  HMENU fresh = GetSystemMenu(h, FALSE);
  EXPECT_EQ(GetMenuItemCount(fresh), 7);
}

TEST_F(MenuTest, PickedItemsArriveAsWmSysCommand) {
  HWND h = topLevel(kTracker);
  dispatchPending();
  HMENU m = GetSystemMenu(h, FALSE);
  AppendMenuA(m, MF_STRING, 0x0010, "&About...");
  messageLog().clear();
  input::systemCommand(h, 0x0010);
  dispatchPending();
  std::vector<WPARAM> commands;
  for (const Logged& l : messageLog())
    if (l.hwnd == h && l.msg == WM_SYSCOMMAND) commands.push_back(l.wParam);
  EXPECT_EQ(commands, (std::vector<WPARAM>{0x0010}));
  EXPECT_TRUE(IsWindow(h));  // DefWindowProc does nothing with it
}

struct SysCommandCase {
  const char* name;
  std::function<void(HWND)> act;
  bool destroyed;
  bool iconic;
  bool zoomed;
};

class SysCommands : public MenuTest, public ::testing::WithParamInterface<SysCommandCase> {};

TEST_P(SysCommands, DefWindowProcCarriesThemOut) {
  HWND h = topLevel(kTracker);
  dispatchPending();
  GetParam().act(h);
  dispatchPending();
  EXPECT_EQ(!IsWindow(h), GetParam().destroyed);
  if (IsWindow(h)) {
    EXPECT_EQ(IsIconic(h) != FALSE, GetParam().iconic);
    EXPECT_EQ(IsZoomed(h) != FALSE, GetParam().zoomed);
  }
  if (GetParam().destroyed) {
    EXPECT_FALSE(messagesOf(h, {WM_CLOSE}).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SysCommands,
    ::testing::Values(
        SysCommandCase{"close", [](HWND h) { input::systemCommand(h, SC_CLOSE); }, true, false, false},
        SysCommandCase{"closeBox", [](HWND h) { input::closeBox(h); }, true, false, false},
        SysCommandCase{"altF4", [](HWND) { input::pressKey(VK_F4, false, false, true); }, true, false, false},
        SysCommandCase{"minimize", [](HWND h) { input::systemCommand(h, SC_MINIMIZE); }, false, true, false},
        SysCommandCase{"maximize", [](HWND h) { input::systemCommand(h, SC_MAXIMIZE); }, false, false, true},
        SysCommandCase{"move", [](HWND h) { input::systemCommand(h, SC_MOVE); }, false, false, false},
        SysCommandCase{"lowBitsIgnored", [](HWND h) { input::systemCommand(h, SC_CLOSE | 0x2); }, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, KeyboardMenuTracksTheSystemMenuThroughTheBackend) {
  HWND h = topLevel(kTracker);
  dispatchPending();
  session->setPopupMenuResponder([](HMENU, HWND) -> UINT { return SC_MAXIMIZE; });
  input::pressKey(VK_SPACE, false, false, true);
  dispatchPending();
  ASSERT_EQ(session->trackedMenus().size(), 1u);
  EXPECT_EQ(session->trackedMenus()[0], GetSystemMenu(h, FALSE));
  EXPECT_TRUE(IsZoomed(h));
  // A grayed item cannot be picked.
  input::pressKey(VK_SPACE, false, false, true);
  dispatchPending();
  EXPECT_TRUE(IsZoomed(h));
  EXPECT_TRUE(GetMenuState(GetSystemMenu(h, FALSE), SC_MAXIMIZE, MF_BYCOMMAND) & MF_GRAYED);
}

TEST_F(MenuTest, PopupMenus) {
  HWND h = topLevel();
  dispatchPending();
  HMENU sub = CreatePopupMenu();
  AppendMenuA(sub, MF_STRING, 11, "Eleven");
  HMENU m = CreatePopupMenu();
  AppendMenuA(m, MF_STRING | MF_CHECKED, 10, "Ten");
  AppendMenuA(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "More");
  EXPECT_EQ(GetSubMenu(m, 1), sub);
  EXPECT_EQ(GetMenuItemID(m, 1), static_cast<UINT>(-1));
  EXPECT_EQ(GetMenuState(m, 1, MF_BYPOSITION) >> 8, 1u);
  EXPECT_EQ(CheckMenuItem(m, 10, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  session->setPopupMenuResponder([](HMENU, HWND) -> UINT { return 11; });
  EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 0, 0, 0, h, nullptr), 11);
  messageLog().clear();
  EXPECT_TRUE(TrackPopupMenu(m, 0, 0, 0, 0, h, nullptr));
  dispatchPending();
  EXPECT_EQ(messagesOf(h, {WM_COMMAND}).size(), 1u);
  EXPECT_TRUE(DestroyMenu(m));
  EXPECT_FALSE(IsMenu(sub));  // destroyed with its parent
}

}  // namespace
}  // namespace vl::user::testing
