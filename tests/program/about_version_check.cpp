// The program run from a file whose version block gives file version 1.2.3.65535 and product
// version 65535.0.0.1 (tests/kernel/fixtures/version_max.rc).
#include "about_in_another_file.h"

#include <vector>

#include "kernel/winbase.h"
#include "kernel/winver.h"

namespace {

using OtherVersionTest = vl::test::AboutInAnotherFileTest;

TEST_F(OtherVersionTest, TheLabelShowsThisFilesFileVersionNotItsProductVersion) {
  // The file is what the test says it is: the two versions differ.
  char path[MAX_PATH] = {};
  ASSERT_GT(::GetModuleFileNameA(nullptr, path, MAX_PATH), 0u);
  DWORD handle = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(path, &handle);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(::GetFileVersionInfoA(path, 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueA(block.data(), "\\", (LPVOID*)&fixed, &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x0003FFFFu);
  EXPECT_EQ(fixed->dwProductVersionMS, 0xFFFF0000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);

  EXPECT_EQ(versionLabel(), "ver. 1.2.3.65535");
}

}  // namespace
