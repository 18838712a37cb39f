/*
 * Runs ShellExecuteA against a fake opener script and checks both the returned code and what the
 * script recorded. The fixture installs the script through the environment, and each test may then
 * change its exit code, delay or environment before making the call. Results are read from the
 * script's files, in most tests straight after the call, which works because the call waits for
 * the opener up to a set timeout. The last two tests shorten that timeout to cover openers that
 * outlast the wait and are reaped afterwards.
 */
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fake_opener.h"
#include "kernel/paths.h"
#include "kernel/winbase.h"
#include "shell/shell.h"
#include "shell/shellapi.h"
#include "user/backend.h"
#include "user/loop.h"

namespace {

using vl::shell::test::FakeOpener;
using namespace std::chrono_literals;

// ShellExecuteA returns its status disguised as an HINSTANCE: a value above 32 means success,
// anything else is an error code, so the tests compare it as an integer.
INT_PTR open(LPCSTR file, LPCSTR verb = "open", LPCSTR directory = nullptr) {
  return reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, verb, file, nullptr, directory, SW_SHOW));
}

// The opener member is built before SetUp and destroyed after TearDown, so the script's directory
// still exists while TearDown waits, for up to 500 rounds of 10 ms, for running openers to end.
class ShellExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override { vl::user::resetWindowSystem(); }
  void TearDown() override {
    // Nothing a test leaves running outlives it as a zombie.
    for (int i = 0; i < 500 && vl::shell::pendingOpeners() > 0; ++i) {
      vl::shell::reapOpeners();
      std::this_thread::sleep_for(10ms);
    }
    // The timeout is shared by the whole process, so a value shortened by one test would otherwise
    // carry over into the next.
    vl::shell::setOpenerTimeout(2000ms);
  }
  FakeOpener opener;
};

struct ArgCase {
  const char* name;
  const char* target;    // CP949 bytes, as the program passes them
  const char* expected;  // what the opener must see, UTF-8
};

// GoogleTest calls this to describe a parameter; the name is readable where the CP949 bytes of the
// target might not be.
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class ShellExecuteArgTest : public ShellExecuteTest, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(ShellExecuteArgTest, OpenerGetsTheTargetAsOneArgument) {
  const ArgCase& c = GetParam();
  EXPECT_GT(open(c.target), 32);
  auto args = opener.args();
  ASSERT_TRUE(args.has_value());
  // A target split at its blanks or newline would arrive as several arguments and fail here,
  // before the text is compared.
  ASSERT_EQ(args->size(), 1u);
  EXPECT_EQ((*args)[0], c.expected);
}

// URLs must arrive with their backslashes, quotes and blanks unchanged, while Windows paths are
// translated: C:\tmp\x.html loses its drive and becomes /tmp/x.html. A target starting with a dash
// gets ./ in front, so the opener cannot take it for an option. The case names become part of the
// test names and have to be unique.
INSTANTIATE_TEST_SUITE_P(
    Targets, ShellExecuteArgTest,
    ::testing::Values(
        ArgCase{"http", "http://www.example.com/dalvern/", "http://www.example.com/dalvern/"},
        ArgCase{"mailto", "mailto:dalvern@example.com", "mailto:dalvern@example.com"},
        ArgCase{"spaces", "http://example.com/a b  c", "http://example.com/a b  c"},
        ArgCase{"quotes", "http://x/?q=\"a\" 'b' \\c", "http://x/?q=\"a\" 'b' \\c"},
        ArgCase{"semicolon", "http://x/;echo hi;", "http://x/;echo hi;"},
        ArgCase{"substitution", "http://x/$(id)`id`${HOME}", "http://x/$(id)`id`${HOME}"},
        ArgCase{"glob_and_pipes", "mailto:a@b?subject=*|&>x", "mailto:a@b?subject=*|&>x"},
        ArgCase{"newline", "http://x/a\nb", "http://x/a\nb"},
        // "한글" in code page 949, and in UTF-8.
        ArgCase{"korean", "http://x/\xC7\xD1\xB1\xDB", "http://x/\xED\x95\x9C\xEA\xB8\x80"},
        ArgCase{"windows_path", "\\tmp\\a b.html", "/tmp/a b.html"},
        ArgCase{"drive_path", "C:\\tmp\\x.html", "/tmp/x.html"},
        ArgCase{"option_like", "-x", "./-x"},
        ArgCase{"option_like_long", "--help", "./--help"}),
    [](const ::testing::TestParamInfo<ArgCase>& info) { return std::string(info.param.name); });

TEST_F(ShellExecuteTest, NothingInTheTargetIsRunByAShell) {
  const std::string marker = opener.path("pwned");
  const std::string target = "http://x/$(touch " + marker + ");touch " + marker + "`touch " + marker + "`";
  EXPECT_GT(open(target.c_str()), 32);
  EXPECT_FALSE(std::filesystem::exists(marker));
  // One recorded run shows that the target did reach the opener, so the absent marker is not just
  // the result of a call that did nothing.
  EXPECT_EQ(opener.runs(), 1);
}

TEST_F(ShellExecuteTest, OpenAndTheDefaultVerbRunTheOpener_OtherVerbsDoNot) {
  EXPECT_GT(open("http://a/", nullptr), 32);
  EXPECT_GT(open("http://a/", ""), 32);
  EXPECT_GT(open("http://a/", "OPEN"), 32);
  EXPECT_EQ(opener.runs(), 3);

  // The verb has to match as a whole: openx begins with open and is still refused.
  for (const char* verb : {"print", "edit", "runas", "openx"}) {
    ::SetLastError(0);
    EXPECT_EQ(open("http://a/", verb), SE_ERR_NOASSOC) << verb;
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NO_ASSOCIATION));
  }
  EXPECT_EQ(opener.runs(), 3);
}

TEST_F(ShellExecuteTest, NoTargetIsFileNotFoundWithoutRunningTheOpener) {
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", nullptr, nullptr, nullptr, SW_SHOW)),
            SE_ERR_FNF);
  EXPECT_EQ(open(""), SE_ERR_FNF);
  EXPECT_EQ(opener.runs(), 0);
}

TEST_F(ShellExecuteTest, OpenerFailureIsReported) {
  // Exit code 2 alone maps to file not found; the other failures listed, 127 included, come back
  // as no association.
  struct {
    int exitCode;
    INT_PTR result;
  } cases[] = {{1, SE_ERR_NOASSOC}, {2, SE_ERR_FNF}, {3, SE_ERR_NOASSOC}, {4, SE_ERR_NOASSOC}, {127, SE_ERR_NOASSOC}};
  for (const auto& c : cases) {
    opener.exitWith(c.exitCode);
    EXPECT_EQ(open("mailto:nobody@example.com"), c.result) << "exit " << c.exitCode;
  }
}

TEST_F(ShellExecuteTest, OpenerKilledBySignalIsAFailure) {
  opener.killItself();
  EXPECT_EQ(open("http://a/"), SE_ERR_NOASSOC);
}

// A missing program and a file without execute permission must give different codes. The changed
// environment variable is put back by the FakeOpener destructor.
TEST_F(ShellExecuteTest, OpenerThatCannotRun) {
  ::setenv("VELLOC_OPENER", opener.path("does-not-exist").c_str(), 1);
  EXPECT_EQ(open("http://a/"), SE_ERR_NOASSOC);

  opener.write("not-executable", "#!/bin/sh\nexit 0\n");
  ::chmod(opener.path("not-executable").c_str(), 0644);
  ::setenv("VELLOC_OPENER", opener.path("not-executable").c_str(), 1);
  EXPECT_EQ(open("http://a/"), SE_ERR_ACCESSDENIED);
}

// An unset variable and an empty one both fall back to the default name.
TEST_F(ShellExecuteTest, OpenerDefaultsToXdgOpen) {
  ::unsetenv("VELLOC_OPENER");
  EXPECT_EQ(vl::shell::openerPath(), "xdg-open");
  ::setenv("VELLOC_OPENER", "", 1);
  EXPECT_EQ(vl::shell::openerPath(), "xdg-open");
  ::setenv("VELLOC_OPENER", "/opt/opener", 1);
  EXPECT_EQ(vl::shell::openerPath(), "/opt/opener");
}

TEST_F(ShellExecuteTest, DirectoryBecomesTheOpenersWorkingDirectory) {
  // Symbolic links are resolved first, because the temporary directory may be reached through one
  // and the path printed by pwd could then differ.
  const std::string dir = std::filesystem::canonical(opener.dir()).string();
  EXPECT_GT(open("page.html", "open", vl::kernel::windowsPathFromHost(dir).c_str()), 32);
  EXPECT_EQ(opener.cwd(), dir);

  const std::string missing = vl::kernel::windowsPathFromHost(dir + "/missing");
  EXPECT_EQ(open("page.html", "open", missing.c_str()), SE_ERR_PNF);
  // The count is still 1 from the first call, so a missing directory is refused before the opener
  // starts.
  EXPECT_EQ(opener.runs(), 1);
}

TEST_F(ShellExecuteTest, OpenerInheritsNoDescriptorsBeyondTheStandardOnes) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);  // inheritable, as a careless pipe would be
  ASSERT_LT(fds[1], 10);      // below the descriptors the shell keeps for itself
  // The script looks this number up among its own descriptors in /proc, so an inherited write end
  // would be reported as open.
  opener.probeFd(fds[1]);
  EXPECT_GT(open("http://a/"), 32);
  EXPECT_EQ(opener.probeResult(), "closed");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(ShellExecuteTest, OpenerStillRunningAfterTheWaitCountsAsStartedAndIsReapedLater) {
  vl::shell::setOpenerTimeout(100ms);
  // The script sleeps 500 ms against a wait of 100 ms, so the call gives up waiting, reports
  // success and leaves one opener pending.
  opener.sleepFor(0.5);
  EXPECT_GT(open("http://a/"), 32);
  EXPECT_EQ(vl::shell::pendingOpeners(), 1u);

  // The loop sees it end and reaps it.
  EXPECT_TRUE(vl::user::runUntil([] { return vl::shell::pendingOpeners() == 0; }, vl::user::now() + 5000ms));
}

// Unlike the test above, this one never runs the loop, so the ended opener stays pending until the
// next ShellExecuteA call collects it.
TEST_F(ShellExecuteTest, NextCallReapsEndedOpeners) {
  vl::shell::setOpenerTimeout(50ms);
  opener.sleepFor(0.2);
  EXPECT_GT(open("http://a/"), 32);
  EXPECT_EQ(vl::shell::pendingOpeners(), 1u);
  ASSERT_TRUE(opener.waitFinished(1));
  std::this_thread::sleep_for(100ms);  // from its last line to its end
  // With the longer wait and no sleep, the second opener ends within its own call. A count of zero
  // then proves that the first one was reaped too.
  vl::shell::setOpenerTimeout(2000ms);
  opener.remove("sleep");
  EXPECT_GT(open("http://a/"), 32);
  EXPECT_EQ(vl::shell::pendingOpeners(), 0u);
}

}  // namespace
