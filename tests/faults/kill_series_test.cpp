// Velloc killed (SIGKILL) at every millisecond or two of its first 60 ms, the moments in which
// it starts its browser ahead and Qt: once the browser it may have started has ended too (its
// user closes it), nothing of either stays in the temporary directory (no profile, no root of
// profiles, no socket directory, no process holding anything there) but the start page; the
// directory Qt's start was given, which a kill in that start leaves, goes at the next start.
// The program runs as its user starts it, on a private X display (where its browser outlives
// it) and on Qt's offscreen platform (where its headless browser ends with it).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop.h"
#include "fault_support.h"
#include "kernel/process_stat.h"
#include "scratch.h"

#ifndef VELLOC_EXE
#define VELLOC_EXE ""  // no desktop program built
#endif
#ifndef VELLOC_LSAN_SUPPRESSIONS
#define VELLOC_LSAN_SUPPRESSIONS ""
#endif

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<pid_t> processes() {
  std::vector<pid_t> pids;
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d))
      if (const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name)); pid > 0) pids.push_back(pid);
    ::closedir(d);
  }
  return pids;
}

// Whether a process holds a descriptor of `dir` or of anything in it (a keeper holds its
// root's parent; a browser, its profile's files).
bool anyProcessHoldsIn(const std::string& dir) {
  for (pid_t pid : processes()) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& fd : vl::test::namesIn(fds)) {
      char target[4096];
      const ssize_t n = ::readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      const std::string link(target, static_cast<std::size_t>(n));
      if (link == dir || link.rfind(dir + "/", 0) == 0) return true;
    }
  }
  return false;
}

// Ends what names the directory in its command line (the browser and its helpers, by its
// profile): the user closing the browser. True when there was any.
bool endBrowsersIn(const std::string& dir) {
  bool any = false;
  for (pid_t pid : processes()) {
    if (!vl::e2e::processNames(pid, dir)) continue;
    any = true;
    vl::kernel::ProcessStat st;
    if (vl::kernel::readProcessStat(pid, st) && st.group == pid) ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  return any;
}

// What a kill left, and whether it may stay: start pages do; so do the directories the Qt start
// of a run of the series was given, until a later start that gets as far as Qt's takes them;
// nothing else.
struct Left {
  std::vector<std::string> unwanted;
  std::vector<std::string> runtimeDirs;
};

Left leftBy(const std::string& dir, const std::vector<pid_t>& runs) {
  static const std::regex startPage("btw[0-9]+\\.htm");
  Left left;
  for (const std::string& name : vl::test::namesIn(dir)) {
    if (name == "home" || std::regex_match(name, startPage)) continue;
    const bool ours = std::any_of(runs.begin(), runs.end(), [&](pid_t run) {
      return name.rfind("velloc-qt-" + std::to_string(run) + "-", 0) == 0;
    });
    (ours ? left.runtimeDirs : left.unwanted).push_back(name);
  }
  return left;
}

class KillSeries : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VELLOC_EXE).empty()) GTEST_SKIP() << "the desktop program is not built";
    if (std::system("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "no chromium on PATH";
    ::mkdir(home_.c_str(), 0700);
  }
  void TearDown() override {
    endBrowsersIn(dir_);
    vl::e2e::waitUntil([&] { return !anyProcessHoldsIn(dir_); }, 10s);
    vl::test::removeTree(dir_);
    vl::test::removeTree(logs_);
  }

  // The program with the environment given beside the test's own, its temporary directory
  // and home ours, and no session runtime directory: Qt's start is then given one of its own.
  pid_t startProgram(const std::vector<std::string>& env) {
    std::vector<std::string> all = {"TMPDIR=" + dir_, "HOME=" + home_, "XDG_RUNTIME_DIR=", "VELLOC_BROWSER="};
    // Under the leak checker, what the desktop's libraries keep for the process's life is theirs.
    if (!std::getenv("LSAN_OPTIONS")) all.push_back("LSAN_OPTIONS=suppressions=" VELLOC_LSAN_SUPPRESSIONS);
    all.insert(all.end(), env.begin(), env.end());
    return vl::e2e::startProcess({VELLOC_EXE}, logs_ + "/velloc.log", all);
  }

  // Kills the program `after` its start; then the browser, once any is there; then waits for
  // what is left to settle.
  Left killAt(std::chrono::microseconds after, const std::vector<std::string>& env, int& browsers) {
    const auto started = Clock::now();
    const pid_t run = startProgram(env);
    runs_.push_back(run);
    std::this_thread::sleep_until(started + after);
    ::kill(run, SIGKILL);
    vl::e2e::waitExit(run, 10s);
    // A browser spawned in the last moment may still be on its way to its own program.
    std::this_thread::sleep_for(200ms);
    if (endBrowsersIn(dir_)) ++browsers;
    return settled();
  }

  // What is left once the browsers have been ended and nothing holds anything there.
  Left settled() {
    Left left;
    vl::e2e::waitUntil(
        [&] {
          endBrowsersIn(dir_);
          left = leftBy(dir_, runs_);
          return left.unwanted.empty() && !anyProcessHoldsIn(dir_);
        },
        10s, 20ms);
    return left;
  }

  static std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& n : names) text += " " + n;
    return text;
  }

  void series(std::chrono::microseconds from, std::chrono::microseconds to, std::chrono::microseconds step,
              const std::vector<std::string>& env) {
    int kills = 0, browsers = 0;
    std::set<std::string> runtimeDirs;
    for (auto at = from; at <= to; at += step, ++kills) {
      const Left left = killAt(at, env, browsers);
      runtimeDirs.insert(left.runtimeDirs.begin(), left.runtimeDirs.end());
      EXPECT_TRUE(left.unwanted.empty()) << "killed after " << at.count() << " us, left:" << listed(left.unwanted);
      EXPECT_FALSE(anyProcessHoldsIn(dir_)) << "killed after " << at.count() << " us, a process holds files there";
    }
    // A start to its end (SIGTERM, as the session's end sends it) takes the runtime directories
    // the kills left.
    const pid_t run = startProgram(env);
    std::this_thread::sleep_for(1500ms);
    ::kill(run, SIGTERM);
    EXPECT_EQ(vl::e2e::waitExit(run, 20s), std::optional<int>(0)) << vl::test::readFileText(logs_ + "/velloc.log");
    const Left last = settled();
    EXPECT_TRUE(last.unwanted.empty()) << "after the last start, left:" << listed(last.unwanted);
    EXPECT_TRUE(last.runtimeDirs.empty()) << "after the last start, left:" << listed(last.runtimeDirs);
    std::cout << "[ figures  ] " << kills << " kills from " << from.count() << " to " << to.count() << " us: "
              << browsers << " found a browser still running 0.2 s after, " << runtimeDirs.size()
              << " left Qt's start directory (gone at the next start that reached Qt's)\n";
  }

  std::string dir_ = vl::test::makeTempDir("velloc-kills");
  std::string logs_ = vl::test::makeTempDir("velloc-kills-logs");  // the display's
  std::vector<pid_t> runs_;
  std::string home_ = dir_ + "/home";
};

TEST_F(KillSeries, OnADisplayWhereTheBrowserOutlivesTheProgram) {
  for (const char* tool : {"Xvfb", "jwm"})
    if (!vl::e2e::haveTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/bootstrap installs it)";
  const char* oldDisplay = std::getenv("DISPLAY");
  const std::string restore = oldDisplay ? oldDisplay : "";
  {
    vl::e2e::Display display;
    std::string why;
    ASSERT_TRUE(display.start(logs_, &why)) << why;
    series(0us, 60ms, 1ms, {"QT_QPA_PLATFORM=", "WAYLAND_DISPLAY="});
  }
  if (oldDisplay) ::setenv("DISPLAY", restore.c_str(), 1);
  else ::unsetenv("DISPLAY");
}

TEST_F(KillSeries, OffscreenWhereTheBrowserEndsWithTheProgram) {
  series(0us, 60ms, 2ms, {"QT_QPA_PLATFORM=offscreen", "DISPLAY=", "WAYLAND_DISPLAY="});
}

}  // namespace
