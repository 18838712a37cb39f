// The program's browser start when there is no usable browser, and the browser's life after the
// program has ended.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "IEComCtrlSink.h"
#include "VellocDlg.h"
#include "iexplore/server.h"
#include "eventually.h"
#include "program_fixture.h"
#include "scratch.h"

extern char** environ;

namespace vl::test {
namespace {

using namespace std::chrono_literals;

// The program up and running with no browser: the one message, an empty log, no window tracked,
// and the watch's ticks doing nothing.
void expectRunningWithoutBrowser(ProgramRun& run, const std::vector<std::string>& boxes,
                                 const std::string& hresult) {
  EXPECT_EQ(boxes, std::vector<std::string>{kCreateFailed + hresult});
  ASSERT_NE(run.sink(), nullptr);
  EXPECT_EQ(run.sink()->m_pBrowser, nullptr);
  EXPECT_EQ(run.sink()->m_dwCookie, 0u);
  EXPECT_EQ(run.dialog()->m_hTrackedWnd, nullptr);
  EXPECT_EQ(run.log(), "");
  EXPECT_TRUE(::IsWindow(run.dialog()->m_hWnd));
}

TEST_F(ProgramBrowserTest, NoBrowserIsAClassNotRegistered) {
  ScopedEnv setting("VELLOC_BROWSER", (tempDir_ + "/no-such-browser").c_str());
  ScopedEnv path("PATH", "");
  ASSERT_TRUE(run_.start());
  expectRunningWithoutBrowser(run_, boxTexts(), "-2147221164");
  run_.runFor(1500ms);
  EXPECT_EQ(backend().messageBoxes().size(), 1u);
  EXPECT_TRUE(namesIn(profileRoot_).empty());
}

struct DeadBrowserCase {
  const char* name;
  const char* script;  // after the line that writes the shell's pid
};

void PrintTo(const DeadBrowserCase& c, std::ostream* os) { *os << c.name; }

class DeadBrowserTest : public ProgramBrowserTest, public ::testing::WithParamInterface<DeadBrowserCase> {};

TEST_P(DeadBrowserTest, IsAServerExecFailureWithinTheBoundAndReaped) {
  const std::string pidFile = tempDir_ + "/browser.pid";
  const std::string exe = tempDir_ + "/browser";
  writeFile(exe, "#!/bin/sh\necho $$ > '" + pidFile + "'\n" + GetParam().script + "\n", true);
  auto options = browserOptions(profileRoot_);
  options.executable = exe;
  options.startTimeout = 1500ms;
  vl::iexplore::setServerOptions(options);

  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_.start());
  const auto took = std::chrono::steady_clock::now() - began;
  expectRunningWithoutBrowser(run_, boxTexts(), "-2146959355");
  EXPECT_LT(took, options.startTimeout + 5s);

  // The process was ended and reaped: neither running nor a zombie, and no child of ours.
  std::istringstream in(readFile(pidFile));
  pid_t pid = -1;
  ASSERT_TRUE(in >> pid) << "the browser never ran";
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_TRUE(namesIn(profileRoot_).empty()) << "its profile was left behind";
}

INSTANTIATE_TEST_SUITE_P(Browsers, DeadBrowserTest,
                         ::testing::Values(DeadBrowserCase{"NeverAnswers", "exec sleep 60"},
                                           DeadBrowserCase{"EndsAtOnce", "exit 3"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program as a process of its own, run until it ends itself with Esc once its start page
// has completed. Returns the browser it reported.
class ProgramProcessTest : public ProgramBrowserTest {
 protected:
  void SetUp() override {
    ProgramBrowserTest::SetUp();
    // The browser is the program's child; once the program has gone it comes to us, to be reaped.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
  void TearDown() override {
    ProgramBrowserTest::TearDown();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  BrowserProcess runProgram(bool forceOutlive) {
    const std::string report = tempDir_ + "/report";
    std::string exe = VELLOC_PROGRAM_CHILD;
    std::string outlive = "outlive";
    std::vector<char*> argv = {exe.data(), profileRoot_.data(), const_cast<char*>(report.c_str())};
    if (forceOutlive) argv.push_back(outlive.data());
    argv.push_back(nullptr);
    pid_t program = -1;
    BrowserProcess browser;
    EXPECT_EQ(::posix_spawn(&program, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    if (program <= 0) return browser;
    const bool ended = endsWithin(program, 60s);
    if (!ended) ::kill(program, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(program, &status, 0), program);
    EXPECT_TRUE(ended) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::istringstream in(readFile(report));
    in >> browser.pid >> browser.startTime >> browser.profileDir;
    EXPECT_GT(browser.pid, 0) << "the program did not report its browser";
    if (browser.pid > 0) track(browser);
    return browser;
  }
};

TEST_F(ProgramProcessTest, BrowserOutlivesTheProgramAndItsProfileGoesWhenItEnds) {
  const BrowserProcess browser = runProgram(/*forceOutlive=*/true);
  if (HasFailure()) return;
  // The program has ended with Esc; its browser runs on, profile and all, and the next start
  // leaves them alone.
  EXPECT_TRUE(browser.alive());
  EXPECT_FALSE(endsWithin(browser.pid, 2s));
  EXPECT_TRUE(pathExists(browser.profileDir));
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(pathExists(browser.profileDir));
  EXPECT_EQ(namesIn(profileRoot_).size(), 2u);

  // Its user ends it: with no program of its own left to see that, its profile goes.
  ASSERT_TRUE(killBrowser(browser));
  EXPECT_TRUE(eventually([&] { return pathGone(browser.profileDir); }, 10s)) << "its profile stayed";
  EXPECT_TRUE(pathExists(run_.browser()->profileDir));
}

// By default only a browser with a window stays: a headless one, which nobody could close, ends
// with the program, and its profile goes with it or at the latest at the next start.
TEST_F(ProgramProcessTest, ByDefaultOnlyABrowserWithAWindowOutlivesTheProgram) {
  const bool windowed = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                        (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
  const BrowserProcess browser = runProgram(/*forceOutlive=*/false);
  if (HasFailure()) return;
  if (windowed) {
    EXPECT_FALSE(endsWithin(browser.pid, 2s));
    EXPECT_TRUE(pathExists(browser.profileDir));
  } else {
    EXPECT_TRUE(endsWithin(browser.pid, 5s) || !browser.alive());
    EXPECT_TRUE(eventually([&] { return pathGone(browser.profileDir); }, 10s)) << "its profile stayed";
  }
}

}  // namespace
}  // namespace vl::test
