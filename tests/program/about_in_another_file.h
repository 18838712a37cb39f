// The About box in a test executable of its own, whose file is not the program's: the
// program's resources (its dialogs and strings) are installed at run time from the compiled
// resource file, while the version block the box reads is the one this executable's file
// carries, if any.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VellocApp.h"
#include "VellocDlg.h"
#include "headless_fixture.h"
#include "kernel/resources.h"
#include "user/input.h"

namespace vl::test {

class AboutInAnotherFileTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ASSERT_EQ(AfxGetApp(), &theApp);
    std::ifstream in(VELLOC_RES_FILE, std::ios::binary);
    const std::vector<BYTE> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(image.empty());
    vl::kernel::setModuleResourcesForTesting(image);
  }
  void TearDown() override {
    vl::kernel::resetModuleResourcesForTesting();
    HeadlessTest::TearDown();
  }

  // Opens the About box from the tracker dialog's system menu and returns its version label.
  std::string versionLabel() {
    using namespace std::chrono_literals;
    CVellocDlg dlg;
    EXPECT_TRUE(dlg.Create(IDD_VELLOC_DIALOG));
    std::string label = "(no About box)";
    backend().after(10ms, [&] {
      for (HWND h : vl::user::topLevelWindows()) {
        auto st = vl::user::windowState(h);
        if (st && st->isDialog && st->text == "About...") label = textOf(::GetDlgItem(h, IDC_STATIC_VERSION));
      }
      vl::user::input::pressKey(VK_ESCAPE);
    });
    ::SendMessageA(dlg.m_hWnd, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    dlg.DestroyWindow();
    return label;
  }
};

}  // namespace vl::test
