// The profile keeper with stand-ins for the tool and the browser (forked processes): the profile
// is there from the keeper's start, and it goes once nothing can use it, wherever the tool ends.
#include "iexplore/profiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "eventually.h"
#include "kernel/process_stat.h"
#include "scratch.h"

namespace vl::iexplore {
namespace {

using namespace std::chrono_literals;

struct Scratch {
  std::string dir = vl::test::makeTempDir("velloc-keeper-test");
  ~Scratch() { vl::test::removeTree(dir); }
  std::string operator/(const std::string& name) const { return dir + "/" + name; }
};

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the owner file says: the pid it names, when that process runs with the start time given.
pid_t ownerOf(const std::string& profile) {
  std::istringstream in(readFile(profile + "/" + std::string(ProfileStore::kOwnerFile)));
  long pid = 0;
  unsigned long long start = 0;
  if (!(in >> pid >> start)) return -1;
  kernel::ProcessStat st;
  return kernel::readProcessStat(static_cast<pid_t>(pid), st) && st.start == start ? static_cast<pid_t>(pid) : 0;
}

// A stand-in for the browser: a child of ours leading a process group of its own, with one
// helper in that group; each runs until its pipe is closed. The leader holds the keeper's
// descriptor, as a browser does; the helper does not (Chromium's helpers hold none of ours).
struct GroupOfTwo {
  pid_t leader = -1;
  pid_t helper = -1;
  int endLeader = -1;
  int endHelper = -1;

  static GroupOfTwo start(int keeperFd) {
    GroupOfTwo g;
    int leaderPipe[2], helperPipe[2], report[2];
    if (::pipe(leaderPipe) != 0 || ::pipe(helperPipe) != 0 || ::pipe(report) != 0) return g;
    g.leader = ::fork();
    if (g.leader == 0) {
      ::setpgid(0, 0);
      // Nothing of another stand-in's: a copy of its pipe's end would keep it running.
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != leaderPipe[0] && fd != helperPipe[0] && fd != report[1] && fd != keeperFd) ::close(fd);
      const pid_t helper = ::fork();
      char c;
      if (helper == 0) {
        ::close(leaderPipe[0]);
        if (keeperFd >= 0) ::close(keeperFd);
        while (::read(helperPipe[0], &c, 1) > 0) {
        }
        ::_exit(0);
      }
      [[maybe_unused]] ssize_t n = ::write(report[1], &helper, sizeof helper);
      ::close(helperPipe[0]);
      while (::read(leaderPipe[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::setpgid(g.leader, g.leader);
    ::close(leaderPipe[0]);
    ::close(helperPipe[0]);
    ::close(report[1]);
    if (::read(report[0], &g.helper, sizeof g.helper) != static_cast<ssize_t>(sizeof g.helper)) g.helper = -1;
    ::close(report[0]);
    g.endLeader = leaderPipe[1];
    g.endHelper = helperPipe[1];
    return g;
  }
  // Ends the leader; `reap` as its tool would, while the tool runs.
  void endTheLeader(bool reap = true) {
    ::close(endLeader);
    if (reap) ::waitpid(leader, nullptr, 0);
  }
  void endTheHelper() { ::close(endHelper); }
};

TEST(ProfileKeeper, MakesThePrivateProfileItKeeps) {
  Scratch t;
  auto keeper = ProfileKeeper::start(ProfileStore(t / "profiles"));
  ASSERT_TRUE(keeper) << std::strerror(errno);
  const std::string profile = keeper->profile();
  EXPECT_EQ(profile.rfind(t / "profiles/profile-", 0), 0u) << profile;
  struct stat st;
  ASSERT_EQ(::lstat(profile.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Until a browser is there, the owner file names the keeper, a live process that is not us.
  const pid_t owner = ownerOf(profile);
  EXPECT_GT(owner, 0);
  EXPECT_NE(owner, ::getpid());
  EXPECT_GE(keeper->browserFd(), 0);
  // Two keepers, two profiles.
  auto second = ProfileKeeper::start(ProfileStore(t / "profiles"));
  ASSERT_TRUE(second);
  EXPECT_NE(second->profile(), profile);
  // Let go with no browser: they go at once.
  const std::string other = second->profile();
  keeper.reset();
  second.reset();
  EXPECT_TRUE(vl::test::eventually([&] { return vl::test::pathGone(profile) && vl::test::pathGone(other); }, 10s));
}

TEST(ProfileKeeper, ARootThatCannotBeUsedStartsNone) {
  Scratch t;
  std::ofstream(t / "file") << "x";
  errno = 0;
  EXPECT_FALSE(ProfileKeeper::start(ProfileStore(t / "file")));
  EXPECT_NE(errno, 0);
  EXPECT_FALSE(ProfileKeeper::start(ProfileStore(t / "missing/deeper")));
  EXPECT_EQ(errno, ENOENT);
}

TEST(ProfileKeeper, RemovesTheProfileOnceTheBrowserAndItsHelpersHaveEnded) {
  Scratch t;
  auto keeper = ProfileKeeper::start(ProfileStore(t / "profiles"));
  ASSERT_TRUE(keeper);
  const std::string profile = keeper->profile();
  GroupOfTwo browser = GroupOfTwo::start(keeper->browserFd());
  ASSERT_GT(browser.helper, 0);
  ASSERT_TRUE(keeper->watch(browser.leader));
  EXPECT_EQ(keeper->browserFd(), -1);

  // Only a live browser's group keeps it: first the browser goes, then its last helper.
  EXPECT_TRUE(vl::test::eventually([&] { return ownerOf(profile) == browser.leader; }, 5s))
      << "the owner file does not name the browser";
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(exists(profile));
  browser.endTheLeader();
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(exists(profile)) << "removed under a helper that still runs";
  browser.endTheHelper();
  EXPECT_TRUE(vl::test::eventually([&] { return vl::test::pathGone(profile); }, 10s)) << "the profile stayed";
  // A root of the caller's own choosing stays, empty.
  EXPECT_TRUE(exists(t / "profiles"));
}

// The tool ends (SIGKILL) at each step of a start; the profile goes once nothing can use it,
// with nobody told anything. Each case runs the tool as a child, which reports the profile and
// the browser's group before it is killed.
struct Said {
  char profile[512];
  pid_t leader, helper;
};

TEST(ProfileKeeper, TheToolKilledAtAnyStepLeavesNothing) {
  enum class Step { KeeperStarted, BrowserStarted, BrowserWatched, LetGo };
  const struct {
    const char* name;
    Step step;
  } cases[] = {
      {"the profile made, no browser yet", Step::KeeperStarted},
      {"the browser started, the keeper not told", Step::BrowserStarted},
      {"the keeper told", Step::BrowserWatched},
      {"the keeper let go with no browser, the tool running on", Step::LetGo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch t;
    int report[2], hold[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t tool = ::fork();
    ASSERT_GE(tool, 0);
    if (tool == 0) {
      ::close(report[0]);
      ::close(hold[1]);
      auto keeper = ProfileKeeper::start(ProfileStore(t / "profiles"));
      Said said{};
      if (keeper) std::snprintf(said.profile, sizeof said.profile, "%s", keeper->profile().c_str());
      GroupOfTwo browser;
      if (keeper && c.step != Step::KeeperStarted && c.step != Step::LetGo) {
        browser = GroupOfTwo::start(keeper->browserFd());
        if (c.step == Step::BrowserWatched) keeper->watch(browser.leader);
      }
      if (c.step == Step::LetGo) keeper.reset();
      said.leader = browser.leader;
      said.helper = browser.helper;
      [[maybe_unused]] ssize_t n = ::write(report[1], &said, sizeof said);
      if (c.step == Step::LetGo) {
        // Runs on until told: the profile must go meanwhile.
        char byte;
        [[maybe_unused]] ssize_t r = ::read(hold[0], &byte, 1);
        ::_exit(0);
      }
      // The stand-in browser runs on after us: the ends of its pipes are kept by a child of ours
      // until the test says, and nothing else of ours.
      const pid_t holder = ::fork();
      if (holder == 0) {
        for (int fd = 3; fd < 1024; ++fd)
          if (fd != hold[0] && fd != browser.endLeader && fd != browser.endHelper) ::close(fd);
        char byte;
        [[maybe_unused]] ssize_t r = ::read(hold[0], &byte, 1);
        ::_exit(0);
      }
      ::raise(SIGKILL);
    }
    ::close(report[1]);
    ::close(hold[0]);
    Said said{};
    ASSERT_EQ(::read(report[0], &said, sizeof said), static_cast<ssize_t>(sizeof said));
    ::close(report[0]);
    const std::string profile = said.profile;
    ASSERT_FALSE(profile.empty());

    if (c.step == Step::KeeperStarted || c.step == Step::LetGo) {
      EXPECT_TRUE(vl::test::eventually([&] { return vl::test::pathGone(profile); }, 10s)) << "the profile stayed";
    } else {
      // The browser runs on without its tool: the profile stays, named for the browser.
      ASSERT_GT(said.leader, 0);
      EXPECT_TRUE(vl::test::eventually([&] { return ownerOf(profile) == said.leader; }, 5s))
          << "the owner file does not name the browser";
      std::this_thread::sleep_for(300ms);
      EXPECT_TRUE(exists(profile)) << "removed under a running browser";
      // It ends with its helper (the holder of their pipes' ends goes).
      ::kill(-said.leader, SIGKILL);
      EXPECT_TRUE(vl::test::eventually([&] { return vl::test::pathGone(profile); }, 10s)) << "the profile stayed";
    }
    ::close(hold[1]);
    ::waitpid(tool, nullptr, 0);
  }
}

TEST(ProfileKeeper, OutlivesTheToolAndHoldsNothingOfIts) {
  Scratch t;
  int toolsPipe[2];  // the tool's own descriptor, which nothing may keep open once it has gone
  ASSERT_EQ(::pipe(toolsPipe), 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t tool = ::fork();
  if (tool == 0) {
    ::close(toolsPipe[0]);
    ::close(report[0]);
    auto keeper = ProfileKeeper::start(ProfileStore(t / "profiles"));
    GroupOfTwo browser = GroupOfTwo::start(keeper ? keeper->browserFd() : -1);
    const bool kept = keeper && keeper->watch(browser.leader);
    char profile[512] = {};
    if (keeper) std::snprintf(profile, sizeof profile, "%s", keeper->profile().c_str());
    [[maybe_unused]] ssize_t n = ::write(report[1], &kept, sizeof kept);
    n = ::write(report[1], profile, sizeof profile);
    // The tool ends with the browser's ends in hand: the browser and its helper end with it.
    ::_exit(0);
  }
  ::close(toolsPipe[1]);
  ::close(report[1]);
  bool kept = false;
  char profile[512] = {};
  ASSERT_EQ(::read(report[0], &kept, sizeof kept), static_cast<ssize_t>(sizeof kept));
  ASSERT_EQ(::read(report[0], profile, sizeof profile), static_cast<ssize_t>(sizeof profile));
  ::close(report[0]);
  ::waitpid(tool, nullptr, 0);
  ASSERT_TRUE(kept) << "no keeper";
  EXPECT_TRUE(vl::test::eventually([&] { return vl::test::pathGone(profile); }, 10s)) << "the profile stayed";
  // Every copy of the tool's descriptor has gone: the keeper's, which would still run, too.
  pollfd p{toolsPipe[0], POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 5000), 1);
  char c;
  EXPECT_EQ(::read(toolsPipe[0], &c, 1), 0);
  ::close(toolsPipe[0]);
}

TEST(ProfileKeeper, TheStandardRootIsMadeWithItsFirstProfileAndGoesWithItsLast) {
  Scratch t;
  const std::string root = t / ProfileStore::standardRootName();
  vl::test::ScopedEnv tmpdir("TMPDIR", t.dir.c_str());
  const ProfileStore store = ProfileStore::standard();
  ASSERT_EQ(store.root(), root);
  EXPECT_FALSE(exists(root)) << "made before a keeper was there to remove it";
  auto first = ProfileKeeper::start(store);
  auto second = ProfileKeeper::start(store);
  ASSERT_TRUE(first && second);
  struct stat st;
  ASSERT_EQ(::lstat(root.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  GroupOfTwo a = GroupOfTwo::start(first->browserFd()), b = GroupOfTwo::start(second->browserFd());
  ASSERT_TRUE(first->watch(a.leader));
  ASSERT_TRUE(second->watch(b.leader));
  a.endTheHelper();
  a.endTheLeader();
  EXPECT_TRUE(vl::test::eventually([&] { return vl::test::pathGone(first->profile()); }, 10s));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(exists(second->profile()));
  b.endTheHelper();
  b.endTheLeader();
  EXPECT_TRUE(vl::test::eventually([&] { return vl::test::pathGone(root); }, 10s)) << "the root stayed";
  // A start after that makes it again.
  auto third = ProfileKeeper::start(store);
  ASSERT_TRUE(third);
  EXPECT_TRUE(exists(third->profile()));
  third.reset();
  EXPECT_TRUE(vl::test::eventually([&] { return vl::test::pathGone(root); }, 10s)) << "the root stayed";
}

}  // namespace
}  // namespace vl::iexplore
