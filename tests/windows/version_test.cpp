// CFileVersionInfo over Windows' own version services (GetFileVersionInfoSizeA,
// GetFileVersionInfoA, VerQueryValueA), on the real PE fixtures and on the test's own file,
// which carries the program's resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FileVersionInfo.h"

namespace {

std::string fixture(const char* name) {
  char exe[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string dir(exe);
  dir.resize(dir.rfind('\\') + 1);
  return dir + VELLOC_FIXTURES_FROM_TEST + "\\" + name;
}

void expectEmpty(const CFileVersionInfo& info) {
  const VS_FIXEDFILEINFO zero{};
  EXPECT_EQ(std::memcmp(&info.m_FixedInfo, &zero, sizeof zero), 0);
  EXPECT_EQ(info.m_pVersionData, nullptr);
  EXPECT_EQ(info.m_pTranslations, nullptr);
  EXPECT_EQ(info.m_nTranslations, 0u);
  EXPECT_EQ(info.m_bValid, FALSE);
}

TEST(WindowsVersion, ReadsTheFileVersionAndTheTable) {
  struct Good {
    const char* file;
    WORD parts[4];
    DWORD productMS;
    DWORD translations;
    DWORD firstTranslation;
  } cases[] = {
      {"pe32_version_full.exe", {1, 2, 3, 4}, 0x00050006, 2, 0x04B00412},
      {"pe64_version_full.exe", {1, 2, 3, 4}, 0x00050006, 2, 0x04B00412},
      {"pe32_version_max.exe", {1, 2, 3, 65535}, 0xFFFF0000, 1, 0x04B00409},
      {"pe64_version_neutral.exe", {9, 8, 7, 6}, 0x00090008, 1, 0x04B00000},
  };
  for (const auto& g : cases) {
    SCOPED_TRACE(g.file);
    CFileVersionInfo info;
    ASSERT_EQ(info.Open(fixture(g.file).c_str()), TRUE);
    EXPECT_EQ(info.m_FixedInfo.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(HIWORD(info.m_FixedInfo.dwFileVersionMS), g.parts[0]);
    EXPECT_EQ(LOWORD(info.m_FixedInfo.dwFileVersionMS), g.parts[1]);
    EXPECT_EQ(HIWORD(info.m_FixedInfo.dwFileVersionLS), g.parts[2]);
    EXPECT_EQ(LOWORD(info.m_FixedInfo.dwFileVersionLS), g.parts[3]);
    EXPECT_EQ(info.m_FixedInfo.dwProductVersionMS, g.productMS);
    EXPECT_EQ(info.m_nTranslations, g.translations);
    ASSERT_NE(info.m_pTranslations, nullptr);
    EXPECT_EQ(info.m_pTranslations[0], g.firstTranslation);
    // The table lies inside the block the object holds.
    EXPECT_GT(reinterpret_cast<const BYTE*>(info.m_pTranslations), info.m_pVersionData);
  }
}

TEST(WindowsVersion, FailuresLeaveTheObjectEmpty) {
  for (const std::string& path : {fixture("pe64_noversion.exe"), fixture("pe32_nores.exe"), fixture("missing.exe"),
                                  std::string()}) {
    SCOPED_TRACE(path);
    CFileVersionInfo info;
    EXPECT_EQ(info.Open(path.c_str()), FALSE);
    expectEmpty(info);
  }
}

TEST(WindowsVersion, NullPathKeepsWhatWasReadAndAFailedReopenReleasesIt) {
  CFileVersionInfo info;
  ASSERT_TRUE(info.Open(fixture("pe32_version_full.exe").c_str()));
  const LPBYTE block = info.m_pVersionData;
  EXPECT_EQ(info.Open(nullptr), FALSE);
  EXPECT_EQ(info.m_bValid, TRUE);
  EXPECT_EQ(info.m_pVersionData, block);
  EXPECT_EQ(info.Open(fixture("pe64_noversion.exe").c_str()), FALSE);
  expectEmpty(info);
}

// The About box's reading: the program's own file, version 0.1.0.0, one translation 0/04B0.
TEST(WindowsVersion, TheProgramsOwnFileIs0100) {
  char path[MAX_PATH] = {};
  ASSERT_GT(::GetModuleFileNameA(nullptr, path, MAX_PATH), 0u);
  CFileVersionInfo info;
  ASSERT_EQ(info.Open(path), TRUE);
  EXPECT_EQ(info.m_FixedInfo.dwFileVersionMS, 0x00000001u);
  EXPECT_EQ(info.m_FixedInfo.dwFileVersionLS, 0x00000000u);
  EXPECT_EQ(info.m_FixedInfo.dwProductVersionMS, 0x00000001u);
  EXPECT_EQ(info.m_FixedInfo.dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(info.m_FixedInfo.dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(info.m_FixedInfo.dwFileFlagsMask, 0x3Fu);
  ASSERT_EQ(info.m_nTranslations, 1u);
  EXPECT_EQ(info.m_pTranslations[0], 0x04B00000u);
}

}  // namespace
