// A temporary directory that cannot be written: the start page cannot be made, and the browser
// goes to about:blank instead; nothing else of the start changes. Each case runs the whole
// program in a child process, as another user where root would pass every permission check.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sstream>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "IEComCtrlSink.h"
#include "VellocDlg.h"
#include "base/codepage.h"
#include "base/crt.h"
#include "com/dispparams.h"
#include "browser_double.h"
#include "eventually.h"
#include "fault_support.h"
#include "iexplore_chromium/engine.h"
#include "iexplore/server.h"
#include "start_page_names.h"
#include "user/input.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr uid_t kOtherUser = 65533;

struct StartSeen {
  std::string url;  // the one Navigate2's URL, UTF-8
  int navigations = 0;
  int boxes = 0;
  bool tracked = false;
};

// Runs the program against the browser double in a child process (as nobody when `asOther`
// and we are root), with TMPDIR set to `tmpdir`.
StartSeen startInChild(const std::string& tmpdir, bool asOther) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::setenv("TMPDIR", tmpdir.c_str(), 1);
    if (asOther && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(3);
    }
    std::ostringstream out;
    {
      vl::test::BackendScope backend(vl::ui::HeadlessBackend::ClockMode::Virtual);
      vl::test::ScopedBrowserDouble browser;
      bool tracked = false;
      backend->at(500ms, [&] {
        tracked = vl::test::programDialog()->m_hTrackedWnd == browser.last()->hwnd();
        vl::user::input::pressKey(VK_ESCAPE);
      });
      vl::test::runProgram();
      const auto& calls = browser.last()->navigateCalls;
      out << (calls.empty() ? std::string() : vl::base::utf16ToUtf8(calls[0].url)) << '\n'
          << calls.size() << '\n'
          << backend->messageBoxes().size() << '\n'
          << tracked << '\n';
    }
    const std::string text = out.str();
    const bool written = ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 4);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  StartSeen seen;
  std::istringstream in(text);
  std::getline(in, seen.url);
  in >> seen.navigations >> seen.boxes >> seen.tracked;
  return seen;
}

class UnwritableTmpdir : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = vl::test::makeTempDir("velloc-faults-tmpdir");
    ::chmod(root_.c_str(), 0755);  // the other user must reach the directories inside
  }
  void TearDown() override { vl::test::removeTree(root_); }
  std::string root_;
};

TEST_F(UnwritableTmpdir, TheBrowserGoesToAboutBlankAndTheStartGoesOn) {
  const std::string readOnly = root_ + "/read-only";
  ASSERT_EQ(::mkdir(readOnly.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(readOnly.c_str(), 0555), 0);
  const std::string file = root_ + "/a-file";
  vl::test::writeFile(file, "not a directory");
  const std::string writable = root_ + "/writable";
  ASSERT_EQ(::mkdir(writable.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(writable.c_str(), 0777), 0);

  struct Case {
    const char* name;
    std::string dir;
    bool asOther;
    bool canWrite;
  };
  const Case cases[] = {
      {"a directory this user may not write", readOnly, true, false},
      {"a directory no one may create files in", "/proc", false, false},
      {"a file where the directory should be", file, false, false},
      {"a directory that does not exist", root_ + "/missing", false, false},
      {"a directory this user may write", writable, true, true},  // shows that the others fail for the reason
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StartSeen seen = startInChild(c.dir, c.asOther);
    EXPECT_EQ(seen.navigations, 1);
    EXPECT_EQ(seen.boxes, 0);
    EXPECT_TRUE(seen.tracked);
    if (c.canWrite) {
      EXPECT_TRUE(seen.url.size() > 4 && seen.url.compare(seen.url.size() - 4, 4, ".htm") == 0) << seen.url;
      EXPECT_FALSE(fs::is_empty(c.dir));
    } else {
      EXPECT_EQ(seen.url, "about:blank");
    }
  }
  EXPECT_TRUE(fs::is_empty(readOnly));
  EXPECT_EQ(vl::test::readFileText(file), "not a directory");
  EXPECT_FALSE(fs::exists(root_ + "/missing"));
}

// In a shared (sticky) directory another user has put a file, writable by everyone, at the start
// page's name for each of the coming seconds: the program writes into none of them and sends
// the browser to about:blank; nothing else of the start changes.
TEST_F(UnwritableTmpdir, FilesAnotherUserPlantedAtTheComingNamesSendTheBrowserToAboutBlank) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
  const std::string shared = root_ + "/shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string planted = "<title>the other user's page</title>";
  const __time64_t now = _time64(nullptr);
  for (__time64_t second = now; second < now + 60; ++second) {
    const std::string path = shared + "/" + vl::test::startPageNameForSecond(second);
    vl::test::writeFile(path, planted);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
  }

  const StartSeen seen = startInChild(shared, true);
  EXPECT_EQ(seen.url, "about:blank");
  EXPECT_EQ(seen.navigations, 1);
  EXPECT_EQ(seen.boxes, 0);
  EXPECT_TRUE(seen.tracked);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(shared)) {
    ++files;
    struct stat st;
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOtherUser) << entry.path();
    EXPECT_EQ(vl::test::readFileText(entry.path().string()), planted) << entry.path();
  }
  EXPECT_EQ(files, 60);  // and no file of the program's among them
}

struct RealStart {
  std::vector<std::string> boxes;
  std::string announced;                // the browser object's LocationURL
  std::optional<std::string> location;  // what the page itself says it shows
};

// Runs the program from its entry against the real browser, with TMPDIR set to `tmpdir`, until
// its start page has loaded (or the start failed), then ends it with Esc.
RealStart startTheRealBrowser(const std::string& tmpdir, vl::iexplore::EngineOptions options) {
  vl::test::ScopedEnv env("TMPDIR", tmpdir.c_str());
  options.extraArgs = {"--disable-backgrounding-occluded-windows"};
  options.outliveTool = false;
  vl::iexplore::setServerOptions(options);
  vl::iexplore::registerServer(&vl::iexplore::launchChromium);

  RealStart seen;
  vl::test::BackendScope backend(vl::ui::HeadlessBackend::ClockMode::Real);
  pid_t pid = -1;
  auto sink = []() -> CIEComCtrlSink* {
    CVellocDlg* dlg = vl::test::programDialog();
    return dlg ? dlg->m_pSink : nullptr;
  };
  vl::test::Script steps(*backend);
  steps
      .then("the start page has loaded, or the start failed",
            [&] {
              return !backend->messageBoxes().empty() || (sink() && sink()->m_dwCookie != 0 &&
                                                          sink()->m_nPendingNavigations == 0 &&
                                                          sink()->m_nActiveDownloads == 0);
            },
            [&] {
              auto* e = sink() && sink()->m_pBrowser ? vl::iexplore::chromiumEngineOf(sink()->m_pBrowser) : nullptr;
              if (e == nullptr) return;
              pid = e->pid();
              seen.location = e->command("Runtime.evaluate", R"({"expression":"location.href","returnByValue":true})");
              BSTR url = nullptr;
              if (SUCCEEDED(sink()->m_pBrowser->get_LocationURL(&url)) && url) {
                seen.announced = vl::base::utf16ToUtf8(vl::com::bstrView(url));
                SysFreeString(url);
              }
            })
      .pressEscape();
  steps.start();
  vl::test::runProgram();
  vl::iexplore::unregisterServer();
  vl::iexplore::setServerOptions({});
  if (pid > 0) ::kill(-pid, SIGKILL);
  // The browser's keeper removes its profile once every process of it has gone; the test's
  // scratch directory goes after that, or the two removals would meet and leave it behind.
  if (pid > 0) vl::test::eventually([&] { return ::kill(-pid, 0) != 0 && errno == ESRCH; }, 10s);
  if (options.profiles) {
    vl::test::eventually(
        [&] {
          std::error_code ec;
          return fs::is_empty(options.profiles->root(), ec) || ec;
        },
        10s);
  }
  for (const auto& b : backend->messageBoxes()) seen.boxes.push_back(b.text);
  return seen;
}

// With the real browser: the page's own name is taken by a directory, so the page cannot be
// written though the directory can (the browser needs it too), and the browser shows about:blank.
TEST_F(UnwritableTmpdir, WhenThePageCannotBeWrittenTheRealBrowserShowsAboutBlank) {
  const std::string dir = root_ + "/tmp";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir + "/profiles").c_str(), 0700), 0);
  vl::base::setTimeForTesting(1);  // the start page's name: btw1846741.htm
  ASSERT_EQ(::mkdir((dir + "/btw1846741.htm").c_str(), 0700), 0);
  vl::iexplore::EngineOptions options;
  options.profiles = vl::iexplore::ProfileStore(dir + "/profiles");
  const RealStart seen = startTheRealBrowser(dir, options);
  vl::base::setTimeForTesting(std::nullopt);
  EXPECT_EQ(seen.boxes, std::vector<std::string>{});
  EXPECT_EQ(seen.announced, "about:blank");
  ASSERT_TRUE(seen.location.has_value());
  EXPECT_NE(seen.location->find("\"about:blank\""), std::string::npos) << *seen.location;
  EXPECT_TRUE(fs::is_directory(dir + "/btw1846741.htm"));
}

// The same with a TMPDIR that cannot be written at all (it names a file, which root cannot write
// into either), the browser's profile in its standard place as the program has it. The browser
// does not start: its profile goes under TMPDIR, and Chromium itself needs TMPDIR.
TEST_F(UnwritableTmpdir, WithTheRealBrowserItShowsAboutBlank) {
  const std::string file = root_ + "/a-file";
  vl::test::writeFile(file, "not a directory");
  const RealStart seen = startTheRealBrowser(file, {});
  EXPECT_EQ(seen.boxes, std::vector<std::string>{});
  EXPECT_EQ(seen.announced, "about:blank");
  ASSERT_TRUE(seen.location.has_value());
  EXPECT_NE(seen.location->find("\"about:blank\""), std::string::npos) << *seen.location;
}

}  // namespace
