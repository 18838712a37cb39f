#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "VellocDlg.h"
#include "base/crt.h"
#include "kernel/paths.h"
#include "kernel/winbase.h"
#include "program_text.h"
#include "start_page_names.h"

namespace {

namespace fs = std::filesystem;

using vl::test::kStartPage;

// Seconds 1 seed the generator with 1: the draws are 41 and 18467.
constexpr __time64_t kSecondOne = 1;
const char kNameForSecondOne[] = "btw1846741.htm";

std::string readFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& hostPath, const std::string& bytes) {
  std::ofstream(hostPath, std::ios::binary | std::ios::trunc) << bytes;
}

// The time whose low 32 bits make the generator draw first, then second.
__time64_t secondDrawing(int first, int second) {
  constexpr std::uint32_t a = 214013u, c = 2531011u;
  std::uint32_t inverse = 1;  // a is odd: Newton's iteration finds its inverse modulo 2^32
  for (int i = 0; i < 5; ++i) inverse *= 2u - a * inverse;
  for (std::uint32_t high = 0; high < 2; ++high) {
    for (std::uint32_t low = 0; low < 0x10000; ++low) {
      const std::uint32_t state = (high << 31) | (static_cast<std::uint32_t>(first) << 16) | low;
      if ((((state * a + c) >> 16) & 0x7FFF) == static_cast<std::uint32_t>(second)) {
        return static_cast<__time64_t>((state - c) * inverse);
      }
    }
  }
  ADD_FAILURE() << "no seed draws " << first << ", " << second;
  return 0;
}

class StartPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velloc-startpage-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    if (const char* old = std::getenv("TMPDIR")) oldTmpdir_ = old;
    useTmpdir(root_);
    vl::base::setTimeForTesting(kSecondOne);
  }
  void TearDown() override {
    vl::base::setTimeForTesting(std::nullopt);
    vl::kernel::setTempPathForTesting(std::nullopt);
    if (oldTmpdir_) {
      ::setenv("TMPDIR", oldTmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(root_, ec);
  }

  static void useTmpdir(const std::string& hostDir) { ::setenv("TMPDIR", hostDir.c_str(), 1); }
  static std::string windows(const std::string& hostPath) { return vl::kernel::windowsPathFromHost(hostPath); }
  std::string host(const std::string& name) const { return root_ + "/" + name; }

  std::string root_;
  std::optional<std::string> oldTmpdir_;
};

TEST_F(StartPageTest, WritesThePageFileAndReturnsItsPath) {
  const CString result = CVellocDlg::CreateStartPage();
  EXPECT_EQ(std::string(result), windows(root_) + "\\" + kNameForSecondOne);
  const std::string bytes = readFile(host(kNameForSecondOne));
  ASSERT_EQ(bytes.size(), 116u);
  EXPECT_EQ(bytes, kStartPage);
  EXPECT_EQ(bytes[115], '\0');
}

TEST_F(StartPageTest, TheFourthLineIsTheTitleTextDirectlyFollowedByItsClosingTag) {
  CVellocDlg::CreateStartPage();
  const std::string bytes = readFile(host(kNameForSecondOne));
  std::size_t start = 0;
  for (int line = 0; line < 3; ++line) start = bytes.find("\r\n", start) + 2;
  ASSERT_EQ(start, 25u);
  EXPECT_EQ(bytes.substr(start, bytes.find("\r\n", start) - start),
            "\xC7\xCA\xC5\xCD \xC5\xD7\xBD\xBA\xC6\xAE\xBF\xEB - Dalvern</title>");
}

TEST_F(StartPageTest, TheNumberDrawnSecondComesFirstInTheName) {
  const __time64_t seed = secondDrawing(5, 32767);
  srand(static_cast<unsigned int>(seed));
  ASSERT_EQ(rand(), 5);
  ASSERT_EQ(rand(), 32767);
  const std::pair<__time64_t, const char*> cases[] = {
      {seed, "btw327675.htm"},
      {kSecondOne, kNameForSecondOne},
      {0x1'0000'0000LL + kSecondOne, kNameForSecondOne},  // only the low 32 bits seed
      {0, "btw771938.htm"},
  };
  for (const auto& [time, name] : cases) {
    vl::base::setTimeForTesting(time);
    EXPECT_EQ(std::string(CVellocDlg::CreateStartPage()), windows(root_) + "\\" + name) << time;
    EXPECT_EQ(readFile(host(name)), kStartPage) << name;
  }
}

TEST_F(StartPageTest, OneBackslashGoesBetweenTheDirectoryAndTheName) {
  for (const std::string& reported : {windows(root_), windows(root_) + "\\"}) {
    vl::kernel::setTempPathForTesting(reported);
    EXPECT_EQ(std::string(CVellocDlg::CreateStartPage()), windows(root_) + "\\" + kNameForSecondOne)
        << reported;
  }
  EXPECT_EQ(readFile(host(kNameForSecondOne)), kStartPage);
}

TEST_F(StartPageTest, TwoCallsInOneSecondRewriteTheSameFile) {
  const CString first = CVellocDlg::CreateStartPage();
  writeFile(host(kNameForSecondOne), "changed since");
  const CString second = CVellocDlg::CreateStartPage();
  EXPECT_EQ(first, second);
  EXPECT_EQ(readFile(host(kNameForSecondOne)), kStartPage);

  // The next second draws another name; the earlier file stays.
  vl::base::setTimeForTesting(kSecondOne + 1);
  EXPECT_NE(CVellocDlg::CreateStartPage(), first);
  EXPECT_EQ(readFile(host(kNameForSecondOne)), kStartPage);
}

TEST_F(StartPageTest, AReadOnlyFileAtThePathGivesAboutBlankAndKeepsItsContent) {
  writeFile(host(kNameForSecondOne), "someone's page");
  ASSERT_EQ(::chmod(host(kNameForSecondOne).c_str(), 0444), 0);
  EXPECT_EQ(CVellocDlg::CreateStartPage(), "about:blank");
  EXPECT_EQ(readFile(host(kNameForSecondOne)), "someone's page");
}

TEST_F(StartPageTest, ADirectoryAtThePathGivesAboutBlank) {
  ASSERT_EQ(::mkdir(host(kNameForSecondOne).c_str(), 0755), 0);
  EXPECT_EQ(CVellocDlg::CreateStartPage(), "about:blank");
  EXPECT_TRUE(fs::is_directory(host(kNameForSecondOne)));
}

TEST_F(StartPageTest, APathOver259CharactersGivesAboutBlankAndTouchesNothing) {
  // Windows length of <dir>\<name>: the directory's, one backslash and the name's.
  auto directoryFor = [&](std::size_t fullLength) {
    const std::size_t fixed = windows(root_).size() + 1 + 1 + std::strlen(kNameForSecondOne);
    const std::string dir = root_ + "/" + std::string(fullLength - fixed, 'd');
    fs::create_directory(dir);
    return dir;
  };
  const std::string fits = directoryFor(259);
  useTmpdir(fits);
  EXPECT_EQ(CVellocDlg::CreateStartPage().GetLength(), 259);

  const std::string tooLong = directoryFor(260);
  const std::string planted = tooLong + "/" + kNameForSecondOne;
  writeFile(planted, "left alone");
  useTmpdir(tooLong);
  EXPECT_EQ(CVellocDlg::CreateStartPage(), "about:blank");
  EXPECT_EQ(readFile(planted), "left alone");  // neither deleted nor written

  // A directory that does not even fit the buffer.
  std::string deep = tooLong + "/" + std::string(200, 'e');
  fs::create_directories(deep);
  useTmpdir(deep);
  EXPECT_EQ(CVellocDlg::CreateStartPage(), "about:blank");
  EXPECT_TRUE(fs::is_empty(deep));
}

TEST_F(StartPageTest, ALinkAtTheNameIsRemovedAndItsTargetUntouched) {
  writeFile(host("target"), "target");
  ASSERT_EQ(::symlink(host("target").c_str(), host(kNameForSecondOne).c_str()), 0);
  EXPECT_EQ(std::string(CVellocDlg::CreateStartPage()), windows(host(kNameForSecondOne)));
  EXPECT_FALSE(fs::is_symlink(host(kNameForSecondOne)));
  EXPECT_EQ(readFile(host(kNameForSecondOne)), kStartPage);
  EXPECT_EQ(readFile(host("target")), "target");
}

// Runs CreateStartPage in a child process, as user uid when the test runs as root (root
// passes every permission check, so only another user meets a refusal). Returns its result.
std::string createStartPageAs(uid_t uid) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) {
      ::_exit(3);
    }
    const CString result = CVellocDlg::CreateStartPage();
    const bool written = ::write(pipeFds[1], result.GetString(), result.GetLength()) == result.GetLength();
    ::_exit(written ? 0 : 4);
  }
  ::close(pipeFds[1]);
  std::string result;
  char buf[512];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + std::to_string(status);
  return result;
}

constexpr uid_t kNobody = 65534;
constexpr uid_t kOtherUser = 65533;

TEST_F(StartPageTest, AnUnwritableDirectoryGivesAboutBlankAndCreatesNothing) {
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  const uid_t user = ::geteuid() == 0 ? kNobody : ::geteuid();
  const std::pair<mode_t, bool> cases[] = {{0555, false}, {0777, true}};  // the second shows the first
  for (const auto& [mode, writable] : cases) {
    SCOPED_TRACE(mode);
    const std::string dir = host("dir" + std::to_string(mode));
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
    useTmpdir(dir);
    const std::string result = createStartPageAs(user);
    if (writable) {
      EXPECT_EQ(result, windows(dir) + "\\" + kNameForSecondOne);
      EXPECT_EQ(readFile(dir + "/" + kNameForSecondOne), kStartPage);
    } else {
      EXPECT_EQ(result, "about:blank");
      EXPECT_TRUE(fs::is_empty(dir));
    }
  }
}

// Another user plants a link at the predictable name in a shared (sticky) directory: the
// victim can delete neither it nor follow it, and the victim's own file stays as it was.
TEST_F(StartPageTest, ALinkAnotherUserPlantedIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  const std::string shared = host("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string victimFile = host("victim-file");
  writeFile(victimFile, "the victim's data");
  ASSERT_EQ(::chown(victimFile.c_str(), kOtherUser, kOtherUser), 0);
  const std::string link = shared + "/" + kNameForSecondOne;
  ASSERT_EQ(::symlink(victimFile.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);

  useTmpdir(shared);
  EXPECT_EQ(createStartPageAs(kOtherUser), "about:blank");
  EXPECT_EQ(readFile(victimFile), "the victim's data");
  EXPECT_TRUE(fs::is_symlink(link));
}

// Another user fills a shared (sticky) directory with files at the names of the coming seconds,
// writable by everyone, which the victim cannot delete: the victim writes into none of them
// and falls back to about:blank; each file keeps the other user's bytes.
TEST_F(StartPageTest, FilesAnotherUserPlantedAtTheComingNamesAreLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  const std::string shared = host("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  vl::base::setTimeForTesting(std::nullopt);  // the real clock, as the attacker predicts it
  const __time64_t now = _time64(nullptr);
  const std::string planted = "<title>the other user's page</title>";
  std::vector<std::string> names;
  for (__time64_t second = now; second < now + 60; ++second) {
    names.push_back(vl::test::startPageNameForSecond(second));
    const std::string path = shared + "/" + names.back();
    writeFile(path, planted);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  }

  useTmpdir(shared);
  EXPECT_EQ(createStartPageAs(kOtherUser), "about:blank");
  for (const auto& name : names) {
    struct stat st;
    ASSERT_EQ(::lstat((shared + "/" + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_uid, kNobody) << name;
    EXPECT_EQ(readFile(shared + "/" + name), planted) << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(names.size()));
}

// The user's own file at the name, in a directory the user may no longer write (so it cannot
// be deleted first), is written over in place: only someone else's file is refused.
TEST_F(StartPageTest, TheUsersOwnFileIsRewrittenWhereItCannotBeDeleted) {
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  const uid_t user = ::geteuid() == 0 ? kOtherUser : ::geteuid();
  const std::string dir = host("closed");
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  const std::string page = dir + "/" + kNameForSecondOne;
  writeFile(page, "an earlier start's page, longer than the new one would be if it were not cut back");
  ASSERT_EQ(::chown(page.c_str(), user, user), 0);
  ASSERT_EQ(::chown(dir.c_str(), user, user), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);

  useTmpdir(dir);
  EXPECT_EQ(createStartPageAs(user), windows(dir) + "\\" + kNameForSecondOne);
  EXPECT_EQ(readFile(page), kStartPage);
}

}  // namespace
