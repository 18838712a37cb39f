// The runtime directory given to Qt for its start: named for the process that made it, and
// what ended starts left behind is removed by the next, without following a link anywhere.
#include "runtime_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kernel/process_stat.h"
#include "scratch.h"

namespace vl::ui::qt {
namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

unsigned long long startOf(pid_t pid) {
  vl::kernel::ProcessStat st;
  return vl::kernel::readProcessStat(pid, st) ? st.start : 0;
}

// The number and start time of a process that has ended and been reaped.
std::pair<pid_t, unsigned long long> anEndedProcess() {
  int report[2];
  if (::pipe(report) != 0) return {0, 0};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[1]);
    char byte;
    [[maybe_unused]] ssize_t n = ::read(report[0], &byte, 1);
    ::_exit(0);
  }
  const unsigned long long start = startOf(child);
  ::close(report[1]);
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  return {child, start};
}

struct Scratch {
  std::string dir = vl::test::makeTempDir("velloc-runtime-test");
  ~Scratch() { vl::test::removeTree(dir); }
  std::string operator/(const std::string& name) const { return dir + "/" + name; }
};

TEST(StartRuntimeDir, WhatEndedStartsLeftGoesAndNothingElse) {
  Scratch t;
  Scratch outside;
  std::ofstream(outside / "precious") << "keep";
  const std::string me = std::to_string(::getpid());
  const auto [ended, endedStart] = anEndedProcess();
  ASSERT_GT(ended, 0);
  const struct {
    const char* what;
    std::string name;
    bool goes;
  } cases[] = {
      {"a running start's", "velloc-qt-" + me + "-" + std::to_string(startOf(::getpid())) + "-Ab12Cd", false},
      {"an ended one's", "velloc-qt-" + std::to_string(ended) + "-" + std::to_string(endedStart) + "-Ab12Cd", true},
      {"one whose number another process has now", "velloc-qt-" + me + "-1-Ab12Cd", true},
      {"an older version's, recent", "velloc-qt-Ab12Cd", false},
      {"an older version's, two hours old", "velloc-qt-Xy34Zw", true},
      {"another program's", "velloc-quiet-" + std::to_string(ended) + "-1-Ab12Cd", false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::mkdir((t / c.name).c_str(), 0700), 0) << c.what;
    // What Qt or anything else may have put there, a link out among it.
    std::ofstream(t / c.name + "/file") << "x";
    ASSERT_EQ(::symlink(outside.dir.c_str(), (t / c.name + "/out").c_str()), 0);
  }
  const std::time_t old = std::time(nullptr) - 7200;
  const timespec times[2] = {{old, 0}, {old, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (t / "velloc-qt-Xy34Zw").c_str(), times, 0), 0);
  // A link by such a name, and a file: neither is a directory of an ended start.
  const auto [linkOwner, linkStart] = anEndedProcess();
  const std::string link = "velloc-qt-" + std::to_string(linkOwner) + "-" + std::to_string(linkStart) + "-Lk00Lk";
  ASSERT_EQ(::symlink(outside.dir.c_str(), (t / link).c_str()), 0);
  std::ofstream(t / ("velloc-qt-" + std::to_string(ended) + "-" + std::to_string(endedStart) + "-File00")) << "x";

  int going = 0;
  for (const auto& c : cases) going += c.goes;
  EXPECT_EQ(StartRuntimeDir::removeStale(t.dir), going);
  for (const auto& c : cases) EXPECT_EQ(exists(t / c.name), !c.goes) << c.what;
  EXPECT_TRUE(exists(t / link));
  std::ifstream precious(outside / "precious");
  std::string text;
  precious >> text;
  EXPECT_EQ(text, "keep");
}

TEST(StartRuntimeDir, GivesQtAPrivateDirectoryForItsStartOnly) {
  Scratch t;
  vl::test::ScopedEnv tmpdir("TMPDIR", t.dir.c_str());
  {
    vl::test::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    StartRuntimeDir dir;
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(given, nullptr);
    const std::string path = given;
    const std::string me = std::to_string(::getpid());
    const std::string named = t / ("velloc-qt-" + me + "-" + std::to_string(startOf(::getpid())) + "-");
    EXPECT_EQ(path.rfind(named, 0), 0u) << path;
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Not taken for a stale one while its start runs.
    EXPECT_EQ(StartRuntimeDir::removeStale(t.dir), 0);
    dir.remove();
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);
  }
  // A session with its own: none is made, and what ended starts left still goes.
  const auto [ended, endedStart] = anEndedProcess();
  const std::string left = t / ("velloc-qt-" + std::to_string(ended) + "-" + std::to_string(endedStart) + "-Ab12Cd");
  ASSERT_EQ(::mkdir(left.c_str(), 0700), 0);
  vl::test::ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/elsewhere");
  StartRuntimeDir dir;
  EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), "/run/user/elsewhere");
  EXPECT_FALSE(exists(left));
}

}  // namespace
}  // namespace vl::ui::qt
