#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "VellocApp.h"
#include "VellocDlg.h"
#include "headless_fixture.h"
#include "kernel/resources.h"
#include "user/input.h"

namespace {

using namespace std::chrono_literals;

class NoVersionTest : public vl::test::HeadlessTest {};

TEST_F(NoVersionTest, TheVersionLabelKeepsItsTemplateText) {
  ASSERT_EQ(AfxGetApp(), &theApp);
  std::ifstream in(VELLOC_RES_FILE, std::ios::binary);
  const std::vector<BYTE> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(image.empty());
  vl::kernel::setModuleResourcesForTesting(image);

  CVellocDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_VELLOC_DIALOG));
  std::string label;
  backend().after(10ms, [&] {
    for (HWND h : vl::user::topLevelWindows()) {
      auto st = vl::user::windowState(h);
      if (st && st->text == "About...") label = textOf(::GetDlgItem(h, IDC_STATIC_VERSION));
    }
    vl::user::input::pressKey(VK_ESCAPE);
  });
  ::SendMessageA(dlg.m_hWnd, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
  EXPECT_EQ(label, "version. ");
  dlg.DestroyWindow();
  vl::kernel::resetModuleResourcesForTesting();
}

}  // namespace
