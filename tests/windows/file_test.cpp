// CFile and CFileException over the Win32 file API.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "kernel/file.h"

namespace {

// A private folder in the temporary directory, removed with the object.
class TempFolder {
 public:
  TempFolder() {
    char dir[MAX_PATH];
    ::GetTempPathA(MAX_PATH, dir);
    path_ = std::string(dir) + "velloc-file-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(serial_++);
    ::CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~TempFolder() {
    WIN32_FIND_DATAA fd;
    HANDLE h = ::FindFirstFileA((path_ + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        const std::string p = path_ + "\\" + name;
        ::SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ::RemoveDirectoryA(p.c_str());
        else ::DeleteFileA(p.c_str());
      } while (::FindNextFileA(h, &fd));
      ::FindClose(h);
    }
    ::RemoveDirectoryA(path_.c_str());
  }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

 private:
  static inline int serial_ = 0;
  std::string path_;
};

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The start page's way: create, position, write, flush, close.
TEST(WindowsFile, CreatesWritesAndCutsBackAnExistingFile) {
  TempFolder dir;
  const std::string path = dir / "page.htm";
  put(path, std::string(500, 'x'));
  CFile file;
  ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyNone));
  EXPECT_EQ(file.GetLength(), 0u);
  file.Seek(0, CFile::begin);
  const char bytes[] = "<html>\r\n\0";
  file.Write(bytes, sizeof bytes);
  file.Flush();
  EXPECT_EQ(file.GetPosition(), sizeof bytes);
  EXPECT_EQ(std::string(file.GetFileName()), "page.htm");
  file.Close();
  EXPECT_EQ(file.m_hFile, CFile::hFileNull);
  EXPECT_EQ(contents(path), std::string(bytes, sizeof bytes));
  file.Close();  // closing a closed file does nothing
}

TEST(WindowsFile, ReadsSeeksAndKeepsWithNoTruncate) {
  TempFolder dir;
  const std::string path = dir / "data.bin";
  put(path, "0123456789");
  CFile file;
  ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite));
  EXPECT_EQ(file.GetLength(), 10u);
  EXPECT_EQ(file.Seek(-3, CFile::end), 7u);
  char buf[8] = {};
  EXPECT_EQ(file.Read(buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "789");
  file.SetLength(4);
  EXPECT_EQ(file.GetLength(), 4u);
  file.Close();
  EXPECT_EQ(contents(path), "0123");
}

// Each failure of Open is a result with its cause; every other call throws.
TEST(WindowsFile, RefusalsCarryTheirCause) {
  TempFolder dir;
  const std::string readOnly = dir / "readonly.htm";
  put(readOnly, "keep");
  ASSERT_TRUE(::SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  const std::string folder = dir / "folder";
  ::CreateDirectoryA(folder.c_str(), nullptr);
  struct Case {
    const char* what;
    std::string path;
    UINT flags;
    int cause;
  } cases[] = {
      {"a read-only file", readOnly, CFile::modeCreate | CFile::modeReadWrite, CFileException::accessDenied},
      {"a folder at the path", folder, CFile::modeCreate | CFile::modeReadWrite, CFileException::accessDenied},
      {"a missing file", dir / "missing.txt", CFile::modeRead, CFileException::fileNotFound},
      {"a missing folder", dir / "none\\x.txt", CFile::modeCreate | CFile::modeWrite, CFileException::badPath},
      {"a path too long", std::string(300, 'a'), CFile::modeRead, CFileException::badPath},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(c.path.c_str(), c.flags, &error));
    EXPECT_EQ(error.m_cause, c.cause);
    EXPECT_EQ(file.m_hFile, CFile::hFileNull);
  }
  EXPECT_EQ(contents(readOnly), "keep");
}

TEST(WindowsFile, AnExclusiveOpenShutsOthersOut) {
  TempFolder dir;
  const std::string path = dir / "locked.txt";
  CFile first;
  ASSERT_TRUE(first.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive));
  CFile second;
  CFileException error;
  EXPECT_FALSE(second.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone, &error));
  EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
}

TEST(WindowsFile, CallsOnAFileThatIsNotOpenThrow) {
  CFile file;
  int cause = -1;
  try {
    file.Seek(0, CFile::begin);
  } catch (CFileException* e) {
    cause = e->m_cause;
    e->Delete();
  }
  EXPECT_EQ(cause, CFileException::invalidFile);
}

}  // namespace
