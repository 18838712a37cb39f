// The About entry of the tracker dialog's system menu and the About box it opens, with the
// program's own resources and version.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "AboutBox.h"
#include "VellocApp.h"
#include "VellocDlg.h"
#include "headless_fixture.h"
#include "kernel/resources.h"
#include "../res/res_support.h"
#include "../shell/fake_opener.h"
#include "user/input.h"

namespace {

using namespace std::chrono_literals;

const std::string kEmail = "mailto:dalvern@example.com";
const std::string kBlog = "http://www.example.com/dalvern/";

HWND findAboutBox() {
  for (HWND h : vl::user::topLevelWindows()) {
    auto st = vl::user::windowState(h);
    if (st && st->isDialog && st->text == "About...") return h;
  }
  return nullptr;
}

class AboutTest : public vl::test::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ASSERT_EQ(AfxGetApp(), &theApp);
    // No browser: the start fails and says so; answer that box at once.
    dlg_ = new CVellocDlg;
    theApp.m_pMainWnd = dlg_;  // as InitInstance makes it
    ASSERT_TRUE(dlg_->Create(IDD_VELLOC_DIALOG));
  }
  void TearDown() override {
    theApp.m_pMainWnd = nullptr;
    dlg_->DestroyWindow();
    delete dlg_;
    HeadlessTest::TearDown();
  }
  // Opens the About box with the system command and runs `inside` while it is open (scheduled
  // from the box's own loop); returns once the box has ended.
  void withAboutBox(UINT command, const std::function<void(HWND)>& inside) {
    bool ran = false;
    backend().after(10ms, [&] {
      HWND box = findAboutBox();
      ASSERT_NE(box, nullptr) << vl::user::dumpWindowTree();
      ran = true;
      inside(box);
    });
    ::SendMessageA(dlg_->m_hWnd, WM_SYSCOMMAND, command, 0);
    EXPECT_TRUE(ran) << "the About box did not open for command " << command;
    EXPECT_EQ(findAboutBox(), nullptr);
  }
  std::vector<vl::user::MenuItemState> systemMenu() {
    return vl::user::menuItems(::GetSystemMenu(dlg_->m_hWnd, FALSE));
  }
  CVellocDlg* dlg_ = nullptr;
};

TEST_F(AboutTest, TheSystemMenuEndsWithTheAboutEntry) {
  const auto items = systemMenu();
  ASSERT_GE(items.size(), 3u);
  EXPECT_EQ(items[items.size() - 3].id, (UINT_PTR)SC_CLOSE);
  EXPECT_TRUE(items[items.size() - 2].flags & MF_SEPARATOR);
  EXPECT_EQ(items.back().id, (UINT_PTR)0x0010);
  EXPECT_EQ(items.back().text, "&About...");
}

TEST_F(AboutTest, ShowsTheProgramsFileVersionAndBothLinks) {
  for (UINT command : {0x0010u, 0x001Fu}) {
    SCOPED_TRACE(command);
    withAboutBox(command, [&](HWND box) {
      EXPECT_TRUE(::IsWindowVisible(box));  // its template has no WS_VISIBLE
      EXPECT_EQ(textOf(::GetDlgItem(box, IDC_STATIC_VERSION)), "ver. 0.1.0.0");
      EXPECT_EQ(textOf(::GetDlgItem(box, IDC_STATIC_TITLE)), "Velloc (BeforeNavigate)");
      HWND email = ::GetDlgItem(box, IDC_LINK_EMAIL);
      HWND blog = ::GetDlgItem(box, IDC_LINK_BLOG);
      EXPECT_EQ(textOf(email), kEmail);
      EXPECT_EQ(textOf(blog), kBlog);
      // Each link is sized to its own text: the same width per character for both.
      RECT e{}, b{};
      ::GetWindowRect(email, &e);
      ::GetWindowRect(blog, &b);
      RECT unit{0, 0, 4, 8};
      ::MapDialogRect(box, &unit);
      EXPECT_EQ(e.right - e.left, (LONG)kEmail.size() * unit.right);
      EXPECT_EQ(b.right - b.left, (LONG)kBlog.size() * unit.right);
      // Owned by the tracker dialog, which takes no input meanwhile.
      EXPECT_EQ(vl::user::windowState(box)->owner, dlg_->m_hWnd);
      EXPECT_FALSE(::IsWindowEnabled(dlg_->m_hWnd));
      vl::user::input::pressKey(VK_ESCAPE);
    });
    EXPECT_TRUE(::IsWindowEnabled(dlg_->m_hWnd));
  }
}

TEST_F(AboutTest, OkCancelEscAndTheCloseBoxEachCloseIt) {
  const std::function<void(HWND)> ways[] = {
      [](HWND box) { vl::user::input::click(::GetDlgItem(box, IDOK)); },
      [](HWND box) { vl::user::input::click(::GetDlgItem(box, IDCANCEL)); },
      [](HWND) { vl::user::input::pressKey(VK_ESCAPE); },
      [](HWND box) { vl::user::input::closeBox(box); },
      [](HWND) { vl::user::input::pressKey(VK_RETURN); },  // the default button, OK
  };
  int n = 0;
  for (const auto& close : ways) {
    SCOPED_TRACE(n++);
    withAboutBox(0x0010, close);
    EXPECT_TRUE(::IsWindowVisible(dlg_->m_hWnd));
  }
}

TEST_F(AboutTest, AClickOpensExactlyTheShownLink) {
  vl::shell::test::FakeOpener opener;
  withAboutBox(0x0010, [&](HWND box) {
    vl::user::input::click(::GetDlgItem(box, IDC_LINK_BLOG));
    vl::user::runUntil([] { return false; }, vl::user::now() + 50ms);
    vl::user::input::pressKey(VK_ESCAPE);
  });
  EXPECT_EQ(opener.args(), std::optional<std::vector<std::string>>(std::vector<std::string>{kBlog}));
}

TEST_F(AboutTest, OtherSystemCommandsGoToTheDefaultProcessing) {
  ::SendMessageA(dlg_->m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(::IsIconic(dlg_->m_hWnd));
  EXPECT_EQ(findAboutBox(), nullptr);
}

// The program's resources without their string table: no About entry is added.
TEST(AboutEntry, AnEmptyStringTableLeavesTheSystemMenuAsItWas) {
  auto backend = std::make_shared<vl::ui::HeadlessBackend>();
  vl::user::setBackend(backend);
  const auto image = vl::kernel::moduleResources().image();
  const std::vector<BYTE> original(image.begin(), image.end());
  auto entries = vl::kernel::parseResFile(original);
  ASSERT_TRUE(entries);
  std::vector<vl::test::ResSpec> kept;
  for (const auto& e : *entries) {
    if (!e.type.isString && e.type.id == 6) continue;  // RT_STRING
    kept.push_back({e.type, e.name, e.language, std::vector<BYTE>(e.data.begin(), e.data.end())});
  }
  vl::kernel::setModuleResourcesForTesting(vl::test::buildRes(kept));

  CVellocDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_VELLOC_DIALOG));
  const auto items = vl::user::menuItems(::GetSystemMenu(dlg.m_hWnd, FALSE));
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back().id, (UINT_PTR)SC_CLOSE);
  // The same as a window's untouched system menu.
  HWND plain = ::CreateWindowExA(0, "#32770", "", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                                                    WS_MAXIMIZEBOX, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(vl::user::menuItems(::GetSystemMenu(plain, FALSE)).size(), items.size());
  ::DestroyWindow(plain);
  dlg.DestroyWindow();

  vl::kernel::resetModuleResourcesForTesting();
  vl::user::resetWindowSystem();
  vl::user::setBackend(nullptr);
}

}  // namespace
