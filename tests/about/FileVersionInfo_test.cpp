// CFileVersionInfo over real version fixtures and altered copies of them. The program's own
// file (version 0.1.0.0 in its resource script) is read by the tests of the built executable.
#include "FileVersionInfo.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "kernel/paths.h"
#include "version_fixtures.h"

namespace {

using vl::test::fixture;
using vl::test::fixturePath;

std::string windowsPath(const std::string& hostPath) {
  return vl::kernel::windowsPathFromHost(hostPath);
}

void expectEmpty(const CFileVersionInfo& info) {
  const VS_FIXEDFILEINFO zero{};
  EXPECT_EQ(std::memcmp(&info.m_FixedInfo, &zero, sizeof zero), 0);
  EXPECT_EQ(info.m_pVersionData, nullptr);
  EXPECT_EQ(info.m_pTranslations, nullptr);
  EXPECT_EQ(info.m_nTranslations, 0u);
  EXPECT_EQ(info.m_bValid, FALSE);
}

// The translation table lies in the block that the object holds.
void expectTableInBlock(const CFileVersionInfo& info) {
  ASSERT_NE(info.m_pVersionData, nullptr);
  ASSERT_NE(info.m_pTranslations, nullptr);
  const auto* table = reinterpret_cast<const BYTE*>(info.m_pTranslations);
  const std::size_t rootLength = info.m_pVersionData[0] | (info.m_pVersionData[1] << 8);
  EXPECT_GE(table, info.m_pVersionData);
  EXPECT_LE(table + info.m_nTranslations * 4, info.m_pVersionData + rootLength);
}

TEST(FileVersionInfo, StartsEmpty) {
  CFileVersionInfo info;
  expectEmpty(info);
}

struct Good {
  const char* file;
  WORD parts[4];
  DWORD productMS;
  DWORD translations;
  DWORD firstTranslation;
};

class GoodFile : public testing::TestWithParam<Good> {};

TEST_P(GoodFile, ReadsTheFileVersionAndTheTable) {
  const Good& g = GetParam();
  CFileVersionInfo info;
  ASSERT_EQ(info.Open(windowsPath(fixturePath(g.file)).c_str()), TRUE);
  EXPECT_EQ(info.m_bValid, TRUE);
  EXPECT_EQ(info.m_FixedInfo.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(HIWORD(info.m_FixedInfo.dwFileVersionMS), g.parts[0]);
  EXPECT_EQ(LOWORD(info.m_FixedInfo.dwFileVersionMS), g.parts[1]);
  EXPECT_EQ(HIWORD(info.m_FixedInfo.dwFileVersionLS), g.parts[2]);
  EXPECT_EQ(LOWORD(info.m_FixedInfo.dwFileVersionLS), g.parts[3]);
  EXPECT_EQ(info.m_FixedInfo.dwProductVersionMS, g.productMS);
  EXPECT_EQ(info.m_nTranslations, g.translations);
  expectTableInBlock(info);
  EXPECT_EQ(info.m_pTranslations[0], g.firstTranslation);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, GoodFile,
    testing::Values(
        // 8 bytes of translations: two entries; the product version differs.
        Good{"pe32_version_full.exe", {1, 2, 3, 4}, 0x00050006, 2, 0x04B00412},
        Good{"pe64_version_full.exe", {1, 2, 3, 4}, 0x00050006, 2, 0x04B00412},
        Good{"elf64_version_full", {1, 2, 3, 4}, 0x00050006, 2, 0x04B00412},
        // 6 bytes: one entry, the remainder dropped.
        Good{"pe32_version_max.exe", {1, 2, 3, 65535}, 0xFFFF0000, 1, 0x04B00409},
        Good{"pe64_version_max.exe", {1, 2, 3, 65535}, 0xFFFF0000, 1, 0x04B00409},
        // Language 0 in the low word, code page 0x04B0 in the high word.
        Good{"pe64_version_neutral.exe", {9, 8, 7, 6}, 0x00090008, 1, 0x04B00000}));

TEST(FileVersionInfo, FailuresLeaveTheObjectEmpty) {
  vl::test::ScratchDir dir;
  for (const std::string& host :
       {fixturePath("pe64_noversion.exe"), fixturePath("pe32_nores.exe"),
        fixturePath("version_notrans.res"), fixturePath("elf32_bare"), dir.path() + "/missing.exe",
        std::string()}) {
    SCOPED_TRACE(host);
    CFileVersionInfo info;
    EXPECT_EQ(info.Open(windowsPath(host).c_str()), FALSE);
    expectEmpty(info);
  }
}

// Altered copies of a good file, each failing one stage.
TEST(FileVersionInfo, BrokenFixedRecordOrTable) {
  vl::test::ScratchDir dir;
  const auto res = fixture("version_full.res");

  auto badSignature = res;
  const BYTE signature[] = {0xBD, 0x04, 0xEF, 0xFE};
  auto at = std::search(badSignature.begin(), badSignature.end(), std::begin(signature), std::end(signature));
  ASSERT_NE(at, badSignature.end());
  at[3] = 0xFF;

  // A "\" value of 40 bytes: shorter than the record, so the record counts as not found.
  auto shortFixed = res;
  vl::test::putWord(shortFixed, vl::test::nodeOffset(shortFixed, u"VS_VERSION_INFO") + 2, 40);

  auto noVarFileInfo = res;  // renamed out of the way
  vl::test::putWord(noVarFileInfo, vl::test::nodeOffset(noVarFileInfo, u"VarFileInfo") + 6, 'W');

  for (const auto& [name, bytes] : {std::pair{"signature.res", badSignature},
                                    std::pair{"short.res", shortFixed},
                                    std::pair{"novarfileinfo.res", noVarFileInfo}}) {
    SCOPED_TRACE(name);
    CFileVersionInfo info;
    EXPECT_EQ(info.Open(windowsPath(dir.write(name, bytes)).c_str()), FALSE);
    expectEmpty(info);
  }
}

// llvm-rc cannot write an empty Translation value, so one is made from the 8-byte table by
// setting its length to 0: found, with no entries, counts as success.
TEST(FileVersionInfo, EmptyTranslationTableCountsAsFound) {
  vl::test::ScratchDir dir;
  auto res = fixture("version_full.res");
  vl::test::putWord(res, vl::test::nodeOffset(res, u"Translation") + 2, 0);
  CFileVersionInfo info;
  EXPECT_EQ(info.Open(windowsPath(dir.write("empty.res", res)).c_str()), TRUE);
  EXPECT_NE(info.m_pTranslations, nullptr);
  EXPECT_EQ(info.m_nTranslations, 0u);
  EXPECT_EQ(info.m_FixedInfo.dwFileVersionLS, 0x00030004u);
}

TEST(FileVersionInfo, NullPathKeepsWhatWasRead) {
  CFileVersionInfo info;
  ASSERT_TRUE(info.Open(windowsPath(fixturePath("pe32_version_full.exe")).c_str()));
  const LPBYTE block = info.m_pVersionData;
  const LPDWORD table = info.m_pTranslations;
  const VS_FIXEDFILEINFO fixed = info.m_FixedInfo;

  EXPECT_EQ(info.Open(nullptr), FALSE);
  EXPECT_EQ(info.m_bValid, TRUE);
  EXPECT_EQ(info.m_pVersionData, block);
  EXPECT_EQ(info.m_pTranslations, table);
  EXPECT_EQ(info.m_nTranslations, 2u);
  EXPECT_EQ(std::memcmp(&info.m_FixedInfo, &fixed, sizeof fixed), 0);
}

TEST(FileVersionInfo, FailedReopenReleasesTheEarlierData) {
  CFileVersionInfo info;
  ASSERT_TRUE(info.Open(windowsPath(fixturePath("pe64_version_full.exe")).c_str()));
  EXPECT_EQ(info.Open(windowsPath(fixturePath("pe64_noversion.exe")).c_str()), FALSE);
  expectEmpty(info);
  // And a good file after that reads normally again.
  EXPECT_EQ(info.Open(windowsPath(fixturePath("pe32_version_max.exe")).c_str()), TRUE);
  EXPECT_EQ(LOWORD(info.m_FixedInfo.dwFileVersionLS), 65535);
}

TEST(FileVersionInfo, ResetEmptiesAValidObject) {
  CFileVersionInfo info;
  ASSERT_TRUE(info.Open(windowsPath(fixturePath("pe64_version_full.exe")).c_str()));
  info.Reset();
  expectEmpty(info);
}

TEST(FileVersionInfo, LayoutTheProgramRelies) {
  EXPECT_EQ(sizeof(VS_FIXEDFILEINFO), 52u);
  EXPECT_EQ(offsetof(VS_FIXEDFILEINFO, dwFileVersionMS), 8u);
  EXPECT_EQ(offsetof(VS_FIXEDFILEINFO, dwFileDateLS), 48u);
  EXPECT_TRUE(std::has_virtual_destructor_v<CFileVersionInfo>);
}

}  // namespace
