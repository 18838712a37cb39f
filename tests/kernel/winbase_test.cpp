/*
 * Checks the kernel layer's GetTempPathA, DeleteFileA, GetModuleFileNameA and last-error calls
 * against the host they run on. The tests set up or read host state through POSIX means (TMPDIR,
 * file modes, symbolic links, /proc/self/exe) and compare what the calls report in the Windows
 * view, where the host's slashes become backslashes and no drive letter appears. TMPDIR and the
 * temp path hook outlive a single call, so the tests that change them put them back.
 */
#include "kernel/winbase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "kernel/paths.h"
#include "temp_dir.h"

namespace vl::kernel {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Sets TMPDIR (or unsets it, for nullopt) for one test and puts the old value back.
class ScopedTmpDir {
 public:
  explicit ScopedTmpDir(std::optional<std::string> value) {
    // Copied into a string before the environment changes, since setenv or unsetenv may invalidate
    // the pointer getenv returned.
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    if (value) {
      ::setenv("TMPDIR", value->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ~ScopedTmpDir() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  // Empty when TMPDIR was unset, which the destructor keeps apart from a TMPDIR set to "".
  std::optional<std::string> old_;
};

std::string tempPath() {
  char buf[MAX_PATH] = {};
  const DWORD n = GetTempPathA(MAX_PATH, buf);
  // The length leaves out the terminating zero. A path too long for buf would return the larger
  // size needed and fail here.
  EXPECT_EQ(n, std::strlen(buf));
  return buf;
}

TEST(GetTempPathTest, ReportsTmpdirOrTmpWithOneTrailingBackslash) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string cwdView = windowsPathFromHost(cwd);
  const std::string rel = (cwdView == "\\" ? "" : cwdView) + "\\rel\\t\\";
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "\\tmp\\"},
      {"", "\\tmp\\"},
      {"/var/tmp/u", "\\var\\tmp\\u\\"},
      {"/var/tmp/u/", "\\var\\tmp\\u\\"},
      {"rel/t", rel},            // made absolute, as Windows reports a full path
      {"/var/a\\b", "\\tmp\\"},  // the Windows view cannot name it
  };
  for (const auto& [env, expected] : cases) {
    ScopedTmpDir scoped(env);
    EXPECT_EQ(tempPath(), expected) << env.value_or("(unset)");
  }
}

TEST(GetTempPathTest, ATooSmallBufferGetsTheSizeNeededAndIsLeftAlone) {
  ScopedTmpDir scoped("/var/tmp");
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(GetTempPathA(9, buf), 10u);  // "\var\tmp\" and its zero
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(GetTempPathA(0, nullptr), 10u);
  // Ten bytes just fit, and the result changes meaning: 9 characters written, without the zero,
  // instead of the size needed.
  EXPECT_EQ(GetTempPathA(10, buf), 9u);
  EXPECT_STREQ(buf, "\\var\\tmp\\");
}

TEST(GetTempPathTest, TheTestHookReportsItsTextAsItIs) {
  setTempPathForTesting("\\x\\y");
  EXPECT_EQ(tempPath(), "\\x\\y");
  // Clearing the hook brings TMPDIR back into play; left set, it would answer for later tests too.
  setTempPathForTesting(std::nullopt);
  ScopedTmpDir scoped(std::nullopt);
  EXPECT_EQ(tempPath(), "\\tmp\\");
}

TEST(DeleteFileTest, DeletesAWritableFile) {
  TempDir dir;
  writeFile(dir.host("f"), "x");
  EXPECT_TRUE(DeleteFileA(dir.windows("f").c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir.host("f")));
}

TEST(DeleteFileTest, RefusesWhatItMustNotDelete) {
  TempDir dir;
  // POSIX unlink goes by the directory's permissions, not the file's mode, so refusing this file
  // takes a check of the mode itself.
  writeFile(dir.host("readonly"), "keep", 0444);
  writeFile(dir.host("owner-readonly"), "keep", 0466);  // others' write bits do not count
  ASSERT_EQ(::mkdir(dir.host("sub").c_str(), 0755), 0);
  const std::pair<std::string, DWORD> cases[] = {
      {"readonly", ERROR_ACCESS_DENIED},
      {"owner-readonly", ERROR_ACCESS_DENIED},
      {"sub", ERROR_ACCESS_DENIED},
      {"missing", ERROR_FILE_NOT_FOUND},
      {"nodir\\f", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& [name, error] : cases) {
    // Reset so that a code left by the previous case cannot pass for this one's.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(DeleteFileA((dir.windows() + "\\" + name).c_str())) << name;
    EXPECT_EQ(GetLastError(), error) << name;
  }
  EXPECT_EQ(readFile(dir.host("readonly")), "keep");
  EXPECT_EQ(readFile(dir.host("owner-readonly")), "keep");
  EXPECT_TRUE(std::filesystem::is_directory(dir.host("sub")));
  EXPECT_FALSE(DeleteFileA(nullptr));
}

TEST(DeleteFileTest, RemovesALinkAndNeverItsTarget) {
  TempDir dir;
  writeFile(dir.host("target"), "target", 0444);  // a read-only target does not stop it
  ASSERT_EQ(::symlink(dir.host("target").c_str(), dir.host("link").c_str()), 0);
  EXPECT_TRUE(DeleteFileA(dir.windows("link").c_str()));
  EXPECT_FALSE(std::filesystem::is_symlink(dir.host("link")));
  EXPECT_EQ(readFile(dir.host("target")), "target");
}

TEST(GetModuleFileNameTest, ReportsTheRunningExecutableInTheWindowsView) {
  char host[4096];
  // readlink adds no terminating zero, so one byte is held back for it.
  const ssize_t n = ::readlink("/proc/self/exe", host, sizeof host - 1);
  ASSERT_GT(n, 0);
  host[n] = '\0';
  const std::string expected = windowsPathFromHost(host);
  ASSERT_EQ(expected.front(), '\\');
  ASSERT_NE(expected.find("kernel_tests"), std::string::npos);

  char buf[4096];
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf, sizeof buf), expected.size());
  EXPECT_EQ(buf, expected);
}

TEST(GetModuleFileNameTest, CutsAndTerminatesWhatDoesNotFit) {
  char full[4096];
  const DWORD length = GetModuleFileNameA(nullptr, full, sizeof full);
  ASSERT_GT(length, 5u);
  // The last size is the edge: the path needs length + 1 bytes, so one character is lost. With
  // size 5, four characters and the zero are written and 5 is returned.
  for (const DWORD size : {1u, 5u, length}) {
    SCOPED_TRACE(size);
    char buf[4096];
    std::memset(buf, 'x', sizeof buf);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetModuleFileNameA(nullptr, buf, size), size);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(buf), std::string(full, size - 1));
    EXPECT_EQ(buf[size], 'x');  // nothing written past the buffer
  }
  char buf[4096];
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf, length + 1), length);
  char none = 'x';
  EXPECT_EQ(GetModuleFileNameA(nullptr, &none, 0), 0u);
  EXPECT_EQ(none, 'x');
}

TEST(GetModuleFileNameTest, AnotherModuleIsNotFound) {
  char buf[64];
  int other = 0;
  // The address of a local serves as a handle that matches no module.
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(&other), buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(LastErrorTest, BelongsToTheThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts nonzero so that the ERROR_SUCCESS expected below can only have come from the new
  // thread.
  DWORD seen = 1;
  std::thread([&] {
    seen = GetLastError();
    SetLastError(ERROR_DISK_FULL);
  }).join();
  EXPECT_EQ(seen, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace vl::kernel
