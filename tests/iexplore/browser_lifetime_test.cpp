// The browser's life apart from the tool's: it outlives the process that started it, and its
// profile is cleaned up only once it has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "browser_fixture.h"
#include "eventually.h"
#include "scratch.h"

namespace vl::iexplore::test {
namespace {

using namespace std::chrono_literals;

// True when the process ends within the time given (it is watched, not polled).
bool endsWithin(pid_t pid, std::chrono::milliseconds patience) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return true;
  pollfd p{fd, POLLIN, 0};
  int r = ::poll(&p, 1, static_cast<int>(patience.count()));
  ::close(fd);
  return r > 0;
}

std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  return names;
}

// Starts a browser in a child process that then exits at once; returns the browser's pid.
pid_t startInAToolThatEnds(const std::string& root, bool outlive) {
  // Orphans come to us, so that the browser can be reaped here in the end.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return -1;
  int report[2];
  if (::pipe(report) != 0) return -1;
  const pid_t tool = ::fork();
  if (tool < 0) return -1;
  if (tool == 0) {
    ::close(report[0]);
    EngineOptions options;
    options.profiles = ProfileStore(root);
    options.outliveTool = outlive;
    auto started = ChromiumEngine::start(options);
    pid_t pid = started.status == StartStatus::Started ? started.engine->pid() : -1;
    [[maybe_unused]] ssize_t n = ::write(report[1], &pid, sizeof pid);
    // The tool ends without any goodbye, as a crash or a plain exit would.
    ::_exit(0);
  }
  ::close(report[1]);
  pid_t browser = -1;
  if (::read(report[0], &browser, sizeof browser) != static_cast<ssize_t>(sizeof browser)) browser = -1;
  ::close(report[0]);
  int status = 0;
  ::waitpid(tool, &status, 0);
  return browser;
}

TEST(BrowserLifetime, OutlivesTheProcessThatStartedIt) {
  const std::string root = makeTempDir();
  const pid_t browser = startInAToolThatEnds(root, true);
  ASSERT_GT(browser, 0) << "the browser did not start";
  int status = 0;

  // Its command pipe has lost its writer in the tool, yet it runs on.
  EXPECT_FALSE(endsWithin(browser, 3s));
  EXPECT_TRUE(processStartTime(browser).has_value());
  EXPECT_EQ(::getsid(browser), browser);  // out of the tool's session: no Ctrl+C, no hang-up

  // A new start leaves the live browser's profile alone; once it has ended, the profile goes,
  // though the tool that could have removed it is long gone.
  ProfileStore store(root);
  EXPECT_EQ(store.removeDead(), 0);
  const std::string profile = root + "/" + entriesOf(root).at(0);
  ::kill(-browser, SIGKILL);
  EXPECT_EQ(::waitpid(browser, &status, 0), browser);
  EXPECT_TRUE(vl::test::eventually([&] { return vl::test::pathGone(profile); }, 10s)) << "its profile stayed";
  ProfileStore::removeTree(root);
}

// A profile too deep for the browser's socket: the browser keeps it in the user's temporary
// directory, where a killed browser leaves its directory, and the keeper removes that too.
TEST(BrowserLifetime, AKilledBrowsersSocketOutsideItsProfileGoesWithTheProfile) {
  const std::string base = makeTempDir();
  const std::string tmp = base + "/tmp";
  const std::string root = base + "/" + std::string(90, 'd');
  ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
  const pid_t browser = [&] {
    vl::test::ScopedEnv tmpdir("TMPDIR", tmp.c_str());
    return startInAToolThatEnds(root, true);
  }();
  ASSERT_GT(browser, 0) << "the browser did not start";

  EXPECT_TRUE(vl::test::eventually([&] { return !entriesOf(tmp).empty(); }, 10s)) << "no socket in TMPDIR";
  const std::string profile = root + "/" + entriesOf(root).at(0);
  ::kill(-browser, SIGKILL);
  int status = 0;
  EXPECT_EQ(::waitpid(browser, &status, 0), browser);
  EXPECT_TRUE(vl::test::eventually([&] { return vl::test::pathGone(profile); }, 10s)) << "its profile stayed";
  EXPECT_EQ(entriesOf(tmp), std::vector<std::string>{});
  ProfileStore::removeTree(base);
}

TEST(BrowserLifetime, OneThatMayNotOutliveEndsWithTheTool) {
  const std::string root = makeTempDir();
  const pid_t browser = startInAToolThatEnds(root, false);
  ASSERT_GT(browser, 0) << "the browser did not start";
  const bool ended = endsWithin(browser, 10s);
  EXPECT_TRUE(ended);
  if (!ended) ::kill(-browser, SIGKILL);
  int status = 0;
  ::waitpid(browser, &status, 0);
  ProfileStore::removeTree(root);
}

TEST(BrowserLifetime, OneThatMayNotOutliveEndsWithItsEngine) {
  const std::string root = makeTempDir();
  EngineOptions options;
  options.profiles = ProfileStore(root);
  options.outliveTool = false;
  auto started = ChromiumEngine::start(options);
  ASSERT_EQ(started.status, StartStatus::Started) << started.detail;
  const pid_t pid = started.engine->pid();
  const std::string profile = started.engine->profileDir();
  started.engine.reset();
  // Reaped by the engine, its profile removed.
  EXPECT_FALSE(processStartTime(pid));
  struct stat st;
  EXPECT_NE(::stat(("/proc/" + std::to_string(pid)).c_str(), &st), 0);
  EXPECT_TRUE(vl::test::eventually([&] { return vl::test::pathGone(profile); }, 10s)) << "its profile stayed";
  ProfileStore::removeTree(root);
}

}  // namespace
}  // namespace vl::iexplore::test
