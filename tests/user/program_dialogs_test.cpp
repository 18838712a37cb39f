// The dialog manager against the program's own templates and icon, as the resource compiler
// produced them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kernel/resources.h"
#include "user_fixture.h"

namespace vl::user::testing {
namespace {

class ProgramDialogs : public UserTest {
 protected:
  void SetUp() override {
#ifndef VELLOC_RES_FILE
    GTEST_SKIP() << "the program's .res is not built here";
#else
    UserTest::SetUp();
    std::ifstream in(VELLOC_RES_FILE, std::ios::binary);
    ASSERT_TRUE(in) << VELLOC_RES_FILE;
    std::vector<BYTE> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    vl::kernel::setModuleResourcesForTesting(image);
#endif
  }
  void TearDown() override { vl::kernel::resetModuleResourcesForTesting(); }

  static INT_PTR CALLBACK proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }
  HINSTANCE module() { return vl::kernel::moduleInstance(); }
};

TEST_F(ProgramDialogs, TrackerDialog) {
  HWND dlg = CreateDialogParamA(module(), MAKEINTRESOURCEA(102), nullptr, proc, 0);
  ASSERT_TRUE(dlg);
  auto st = windowState(dlg);
  EXPECT_EQ(st->text, "Velloc - BeforeNavigate");
  EXPECT_EQ(st->style & 0xFFFF0000u, 0x90CF0000u);
  EXPECT_TRUE(st->topmost);
  EXPECT_TRUE(st->shown);
  EXPECT_EQ(st->clientRect.right, 261);
  EXPECT_EQ(st->clientRect.bottom, 180);
  HWND ok = GetDlgItem(dlg, IDOK);
  HWND edit = GetDlgItem(dlg, 1000);
  ASSERT_TRUE(ok && edit);
  EXPECT_FALSE(IsWindowVisible(ok));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(edit, GWL_STYLE)), 0x50B01804u);
  EXPECT_EQ(GetFocus(), edit);
  // A tracker-sized system menu.
  EXPECT_EQ(GetMenuItemCount(GetSystemMenu(dlg, FALSE)), 7);
}

TEST_F(ProgramDialogs, AboutBoxWithItsIcon) {
  HWND dlg = CreateDialogParamA(module(), MAKEINTRESOURCEA(100), nullptr, proc, 0);
  ASSERT_TRUE(dlg);
  auto st = windowState(dlg);
  EXPECT_EQ(st->text, "About...");
  EXPECT_EQ(st->clientRect.right, 418);
  EXPECT_EQ(st->clientRect.bottom, 186);
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDOK));
  HWND icon = GetDlgItem(dlg, -1);
  ASSERT_TRUE(icon);
  HICON h = windowState(icon)->controlIcon;
  ASSERT_TRUE(h);
  EXPECT_EQ(h, LoadIconA(module(), MAKEINTRESOURCEA(128)));
  EXPECT_EQ(iconImages(h).size(), 12u);
  EXPECT_EQ(windowText(GetDlgItem(dlg, 1006)), "version. ");
  EXPECT_EQ(GetMenuItemCount(GetSystemMenu(dlg, FALSE)), 2);
}

TEST_F(ProgramDialogs, IconsFromTheModule) {
  HICON shared = LoadIconA(module(), MAKEINTRESOURCEA(128));
  ASSERT_TRUE(shared);
  // NULL names the system's icons only, as on Windows.
  EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(128)), nullptr);
  SIZE s = iconSize(shared);
  EXPECT_EQ(s.cx, 32);
  EXPECT_EQ(s.cy, 32);
  auto images = iconImages(shared);
  ASSERT_EQ(images.size(), 12u);
  EXPECT_EQ(images[0].width, 48);
  EXPECT_EQ(images[0].bitCount, 4);
  EXPECT_EQ(images[11].width, 16);
  EXPECT_EQ(images[11].bitCount, 32);
  // Shared icons are not destroyed.
  EXPECT_TRUE(DestroyIcon(shared));
  EXPECT_EQ(iconImages(shared).size(), 12u);
  HICON own = static_cast<HICON>(LoadImageA(module(), MAKEINTRESOURCEA(128), IMAGE_ICON, 16, 16, 0));
  ASSERT_TRUE(own);
  EXPECT_NE(own, shared);
  EXPECT_EQ(iconSize(own).cx, 16);
  EXPECT_TRUE(DestroyIcon(own));
  EXPECT_TRUE(iconImages(own).empty());
  EXPECT_FALSE(DestroyIcon(own));
  EXPECT_EQ(LoadIconA(module(), MAKEINTRESOURCEA(129)), nullptr);
}

TEST_F(ProgramDialogs, WindowIconsAreStoredPerSize) {
  HWND dlg = CreateDialogParamA(module(), MAKEINTRESOURCEA(102), nullptr, proc, 0);
  HICON icon = LoadIconA(module(), MAKEINTRESOURCEA(128));
  EXPECT_EQ(SendMessageA(dlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)), 0);
  EXPECT_EQ(SendMessageA(dlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon)), 0);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(dlg, WM_GETICON, ICON_BIG, 0)), icon);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(dlg, WM_GETICON, ICON_SMALL, 0)), icon);
  EXPECT_EQ(windowState(dlg)->iconBig, icon);
  EXPECT_EQ(windowState(dlg)->iconSmall, icon);
}

}  // namespace
}  // namespace vl::user::testing
