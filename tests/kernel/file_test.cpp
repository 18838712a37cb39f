#include "kernel/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "temp_dir.h"

namespace vl::kernel {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

constexpr UINT kCreateReadWrite = CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyNone;

// Runs f, which must throw a CFileException; returns it, owned.
template <typename F>
std::unique_ptr<CFileException, void (*)(CFileException*)> catchFileException(F f) {
  auto release = [](CFileException* e) { e->Delete(); };
  try {
    f();
  } catch (CFileException* e) {
    return {e, release};
  }
  return {nullptr, release};
}

TEST(FileTest, TheFlagsHaveTheClassLibraryValues) {
  EXPECT_EQ(kCreateReadWrite, 0x1042u);
  EXPECT_EQ(CFile::modeRead, 0x0000u);
  EXPECT_EQ(CFile::modeWrite, 0x0001u);
  EXPECT_EQ(CFile::shareExclusive, 0x0010u);
  EXPECT_EQ(CFile::modeNoTruncate, 0x2000u);
}

TEST(FileTest, WritesSeeksReadsAndCloses) {
  TempDir dir;
  CFile file;
  EXPECT_EQ(file.m_hFile, CFile::hFileNull);
  ASSERT_TRUE(file.Open(dir.windows("a.bin").c_str(), kCreateReadWrite));
  EXPECT_NE(file.m_hFile, CFile::hFileNull);
  EXPECT_EQ(file.GetFilePath(), dir.windows("a.bin").c_str());
  EXPECT_EQ(file.GetFileName(), "a.bin");

  const char bytes[] = "hello\0world";  // the zero byte is written like any other
  file.Write(bytes, sizeof bytes);
  EXPECT_EQ(file.GetLength(), sizeof bytes);
  EXPECT_EQ(file.GetPosition(), sizeof bytes);
  EXPECT_EQ(file.Seek(-5, CFile::end), sizeof bytes - 5);
  char tail[8] = {};
  EXPECT_EQ(file.Read(tail, sizeof tail), 5u);  // short only at the end of the file
  EXPECT_STREQ(tail, "orld");
  EXPECT_EQ(file.Seek(0, CFile::begin), 0u);
  EXPECT_EQ(file.Seek(6, CFile::current), 6u);
  file.Write("W", 1);
  file.Flush();
  file.Close();
  EXPECT_EQ(file.m_hFile, CFile::hFileNull);
  file.Close();  // closing a closed file does nothing

  EXPECT_EQ(readFile(dir.host("a.bin")), std::string("hello\0World", sizeof bytes));
}

TEST(FileTest, CreateCutsAnExistingFileBackUnlessToldNotTo) {
  TempDir dir;
  writeFile(dir.host("old"), "previous content");
  {
    CFile file;
    ASSERT_TRUE(file.Open(dir.windows("old").c_str(), kCreateReadWrite | CFile::modeNoTruncate));
    EXPECT_EQ(file.GetLength(), 16u);
  }
  {
    CFile file;
    ASSERT_TRUE(file.Open(dir.windows("old").c_str(), kCreateReadWrite));
    EXPECT_EQ(file.GetLength(), 0u);
    file.Write("new", 3);
  }
  EXPECT_EQ(readFile(dir.host("old")), "new");
}

TEST(FileTest, TheDestructorClosesAnOpenFile) {
  TempDir dir;
  int fd;
  {
    CFile file(dir.windows("x").c_str(), kCreateReadWrite);
    fd = static_cast<int>(reinterpret_cast<intptr_t>(file.m_hFile));
    ASSERT_NE(::fcntl(fd, F_GETFD), -1);
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

struct OpenFailure {
  const char* what;
  std::string name;  // relative to the test directory
  UINT flags;
  int cause;
  LONG osError;
};

class FileOpenFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir_.host("readonly"), "keep", 0444);
    writeFile(dir_.host("target"), "target");
    ASSERT_EQ(::mkdir(dir_.host("sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(dir_.host("target").c_str(), dir_.host("link").c_str()), 0);
    ASSERT_EQ(::symlink(dir_.host("missing").c_str(), dir_.host("dangling").c_str()), 0);
  }
  TempDir dir_;
};

TEST_F(FileOpenFailureTest, ReportsTheCauseThroughTheRecordOrOnlyByTheResult) {
  // With the directory and its backslash, a full path of 260 characters.
  const std::string longName(MAX_PATH - dir_.windows().size() - 1, 'n');
  const OpenFailure cases[] = {
      {"missing file", "nothing", CFile::modeRead, CFileException::fileNotFound, ERROR_FILE_NOT_FOUND},
      {"missing directory", "nodir\\f", kCreateReadWrite, CFileException::badPath, ERROR_PATH_NOT_FOUND},
      {"path of 260 characters", longName, kCreateReadWrite, CFileException::badPath,
       ERROR_FILENAME_EXCED_RANGE},
      {"a directory", "sub", kCreateReadWrite, CFileException::accessDenied, ERROR_ACCESS_DENIED},
      {"a directory, read-only create", "sub", CFile::modeCreate | CFile::modeRead,
       CFileException::accessDenied, ERROR_ACCESS_DENIED},
      {"read-only file for writing", "readonly", CFile::modeWrite, CFileException::accessDenied,
       ERROR_ACCESS_DENIED},
      {"read-only file created again", "readonly", CFile::modeCreate | CFile::modeRead,
       CFileException::accessDenied, ERROR_ACCESS_DENIED},
      {"link at the name, create", "link", kCreateReadWrite, CFileException::accessDenied,
       ERROR_CANT_RESOLVE_FILENAME},
      {"link at the name, no truncation", "link", kCreateReadWrite | CFile::modeNoTruncate,
       CFileException::accessDenied, ERROR_CANT_RESOLVE_FILENAME},
      {"link at the name, write", "link", CFile::modeWrite, CFileException::accessDenied,
       ERROR_CANT_RESOLVE_FILENAME},
      {"dangling link, create", "dangling", kCreateReadWrite, CFileException::accessDenied,
       ERROR_CANT_RESOLVE_FILENAME},
      {"invalid access mode", "target", 0x3, CFileException::generic, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir_.windows() + "\\" + c.name;

    CFile silent;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(silent.Open(name.c_str(), c.flags));
    EXPECT_EQ(silent.m_hFile, CFile::hFileNull);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.osError));

    CFile recorded;
    CFileException error;
    EXPECT_FALSE(recorded.Open(name.c_str(), c.flags, &error));
    EXPECT_EQ(recorded.m_hFile, CFile::hFileNull);
    EXPECT_EQ(error.m_cause, c.cause);
    EXPECT_EQ(error.m_lOsError, c.osError);
    EXPECT_EQ(error.m_strFileName, name.c_str());
  }
  // Nothing was written, truncated or created through the refusals.
  EXPECT_EQ(readFile(dir_.host("readonly")), "keep");
  EXPECT_EQ(readFile(dir_.host("target")), "target");
  EXPECT_FALSE(std::filesystem::exists(dir_.host("missing")));
  EXPECT_FALSE(std::filesystem::exists(dir_.host(longName)));
}

// A file another user left at the name, writable by all: only its owner tells it apart, so the
// test needs root to make one (root itself is refused, as any other user would be).
TEST_F(FileOpenFailureTest, CreatingOverAnotherUsersFileLeavesItAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  writeFile(dir_.host("theirs"), "their data", 0666);
  ASSERT_EQ(::chown(dir_.host("theirs").c_str(), 65534, 65534), 0);
  for (const UINT flags : {kCreateReadWrite, kCreateReadWrite | CFile::modeNoTruncate,
                           static_cast<UINT>(CFile::modeCreate | CFile::modeWrite)}) {
    SCOPED_TRACE(flags);
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(dir_.windows("theirs").c_str(), flags, &error));
    EXPECT_EQ(error.m_cause, CFileException::accessDenied);
    EXPECT_EQ(error.m_lOsError, ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(readFile(dir_.host("theirs")), "their data");

  // The same file once it is ours is cut back and written as before.
  ASSERT_EQ(::chown(dir_.host("theirs").c_str(), 0, 0), 0);
  CFile file;
  ASSERT_TRUE(file.Open(dir_.windows("theirs").c_str(), kCreateReadWrite));
  file.Write("mine", 4);
  file.Close();
  EXPECT_EQ(readFile(dir_.host("theirs")), "mine");
}

TEST_F(FileOpenFailureTest, APathOf259CharactersStillOpens) {
  const std::string name = dir_.windows() + "\\" + std::string(MAX_PATH - 2 - dir_.windows().size(), 'n');
  ASSERT_EQ(name.size(), 259u);
  CFile file;
  EXPECT_TRUE(file.Open(name.c_str(), kCreateReadWrite));
}

TEST_F(FileOpenFailureTest, ReadingFollowsALinkAsWindowsDoes) {
  CFile file;
  ASSERT_TRUE(file.Open(dir_.windows("link").c_str(), CFile::modeRead));
  char buf[16] = {};
  EXPECT_EQ(file.Read(buf, sizeof buf), 6u);
  EXPECT_STREQ(buf, "target");
}

TEST_F(FileOpenFailureTest, TheOpeningConstructorThrowsWhatOpenWouldReport) {
  auto e = catchFileException([&] { CFile file(dir_.windows("nothing").c_str(), CFile::modeRead); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->m_cause, CFileException::fileNotFound);
  EXPECT_EQ(e->m_strFileName, dir_.windows("nothing").c_str());
}

TEST(FileTest, AnExclusiveOpenAndAnyOtherExcludeEachOther) {
  TempDir dir;
  const std::string name = dir.windows("shared");
  {
    CFile first(name.c_str(), kCreateReadWrite);
    CFile second;
    EXPECT_TRUE(second.Open(name.c_str(), CFile::modeRead | CFile::shareDenyNone));
    CFile exclusive;
    CFileException error;
    EXPECT_FALSE(exclusive.Open(name.c_str(), CFile::modeReadWrite | CFile::shareExclusive, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
  }
  CFile exclusive(name.c_str(), CFile::modeReadWrite | CFile::shareExclusive);
  exclusive.Write("x", 1);
  CFile other;
  CFileException error;
  // A refused create leaves the holder's file as it was.
  EXPECT_FALSE(other.Open(name.c_str(), kCreateReadWrite, &error));
  EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
  EXPECT_EQ(exclusive.GetLength(), 1u);
}

TEST(FileTest, EveryCallOnAFileThatNeverOpenedRaisesInvalidFile) {
  CFile file;
  file.Open("\\no\\such\\dir\\f", kCreateReadWrite);
  char buf[4];
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"Seek", [&] { file.Seek(0, CFile::begin); }},
      {"Write", [&] { file.Write("x", 1); }},
      {"Flush", [&] { file.Flush(); }},
      {"Read", [&] { file.Read(buf, sizeof buf); }},
      {"GetLength", [&] { file.GetLength(); }},
      {"GetPosition", [&] { file.GetPosition(); }},
      {"SetLength", [&] { file.SetLength(0); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    auto e = catchFileException(call);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_cause, CFileException::invalidFile);
    EXPECT_EQ(e->m_lOsError, ERROR_INVALID_HANDLE);
  }
  file.Close();
  file.Abort();
}

TEST(FileTest, FailuresOfAnOpenFileRaiseTheirCause) {
  TempDir dir;
  CFile file(dir.windows("f").c_str(), kCreateReadWrite);
  auto badSeek = catchFileException([&] { file.Seek(-1, CFile::begin); });
  ASSERT_NE(badSeek, nullptr);
  EXPECT_EQ(badSeek->m_cause, CFileException::badSeek);
  EXPECT_EQ(badSeek->m_strFileName, dir.windows("f").c_str());
  auto badOrigin = catchFileException([&] { file.Seek(0, 7); });
  ASSERT_NE(badOrigin, nullptr);
  EXPECT_EQ(badOrigin->m_lOsError, ERROR_INVALID_PARAMETER);

  CFile readOnly(dir.windows("f").c_str(), CFile::modeRead);
  auto notWritable = catchFileException([&] { readOnly.Write("x", 1); });
  ASSERT_NE(notWritable, nullptr);
  EXPECT_EQ(notWritable->m_cause, CFileException::invalidFile);  // EBADF: not open for writing
}

TEST(FileTest, AWriteToAFullDiskRaisesDiskFull) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  CFile file;
  ASSERT_TRUE(file.Open("\\dev\\full", CFile::modeWrite));
  auto e = catchFileException([&] { file.Write("page", 4); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->m_cause, CFileException::diskFull);
  EXPECT_EQ(e->m_lOsError, ERROR_DISK_FULL);
  file.Flush();  // a device has nothing to synchronise
}

TEST(FileExceptionTest, CausesForWindowsErrors) {
  const std::pair<LONG, int> cases[] = {
      {ERROR_SUCCESS, CFileException::none},
      {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
      {ERROR_PATH_NOT_FOUND, CFileException::badPath},
      {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
      {ERROR_ACCESS_DENIED, CFileException::accessDenied},
      {ERROR_INVALID_HANDLE, CFileException::invalidFile},
      {ERROR_NEGATIVE_SEEK, CFileException::badSeek},
      {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
      {ERROR_LOCK_VIOLATION, CFileException::lockViolation},
      {ERROR_DISK_FULL, CFileException::diskFull},
      {ERROR_HANDLE_EOF, CFileException::endOfFile},
      {ERROR_GEN_FAILURE, CFileException::hardIO},
      {ERROR_NOT_ENOUGH_MEMORY, CFileException::generic},
  };
  for (const auto& [os, cause] : cases) EXPECT_EQ(CFileException::OsErrorToException(os), cause) << os;
}

TEST(FileExceptionTest, IsThrownAsAPointerToACException) {
  try {
    AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, "\\tmp\\page.htm");
  } catch (CException* e) {
    auto* fe = dynamic_cast<CFileException*>(e);
    ASSERT_NE(fe, nullptr);
    EXPECT_EQ(fe->m_cause, CFileException::diskFull);
    char message[128];
    EXPECT_TRUE(fe->GetErrorMessage(message, sizeof message));
    EXPECT_NE(std::strstr(message, "\\tmp\\page.htm"), nullptr) << message;
    char tiny[4];
    EXPECT_TRUE(fe->GetErrorMessage(tiny, sizeof tiny));
    EXPECT_EQ(std::strlen(tiny), 3u);
    e->Delete();
  }
  bool thrown = false;
  try {
    CFileException::ThrowOsError(ERROR_SUCCESS);
    CFileException::ThrowOsError(ERROR_ACCESS_DENIED, "f");
  } catch (CFileException* e) {
    thrown = true;
    EXPECT_EQ(e->m_cause, CFileException::accessDenied);
    e->Delete();
  }
  EXPECT_TRUE(thrown);
}

}  // namespace
}  // namespace vl::kernel
