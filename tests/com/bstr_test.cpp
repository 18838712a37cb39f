/*
 * Checks the BSTR functions from allocation to release: copying terminated text, counted text and
 * raw bytes, replacing a string through its pointer, and converting to and from a string view. The
 * length comes from what is recorded with the string, so embedded NULs count and a NULL pointer
 * measures zero. Each test owns the strings it allocates and frees them itself, except where a
 * reallocation to NULL has already done so.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "com/dispparams.h"
#include "com/oleauto.h"

namespace {

TEST(Bstr, NullAllocatesNothingAndMeasuresZero) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(Bstr, LengthIsStoredNotSearched) {
  const OLECHAR text[] = u"ab\0cd";
  BSTR b = SysAllocStringLen(text, 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 5u);
  EXPECT_EQ(SysStringByteLen(b), 10u);
  EXPECT_EQ(std::memcmp(b, text, 10), 0);
  EXPECT_EQ(b[5], u'\0') << "terminated after the stored length";
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % alignof(OLECHAR), 0u);
  SysFreeString(b);

  BSTR z = SysAllocString(text);
  EXPECT_EQ(SysStringLen(z), 2u) << "SysAllocString stops at the first NUL";
  SysFreeString(z);
}

TEST(Bstr, NullSourceGivesZeroFilledStringOfThatLength) {
  BSTR b = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 3u);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(b[i], 0);
  SysFreeString(b);

  BSTR e = SysAllocStringLen(u"", 0);
  ASSERT_NE(e, nullptr) << "an empty BSTR is not a NULL BSTR";
  EXPECT_EQ(SysStringLen(e), 0u);
  EXPECT_EQ(e[0], 0);
  SysFreeString(e);
}

TEST(Bstr, ByteLengthKeepsOddCountsAndTerminates) {
  BSTR b = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringByteLen(b), 3u);
  // Three bytes make one whole two-byte character and one odd byte, so 3 / 2 rounds down to 1.
  EXPECT_EQ(SysStringLen(b), 1u);
  const char* bytes = reinterpret_cast<const char*>(b);
  EXPECT_EQ(std::memcmp(bytes, "abc\0\0", 5), 0);
  SysFreeString(b);
}

TEST(Bstr, HugeLengthsFailInsteadOfWrapping) {
  // 0x80000000 characters take 2^32 bytes, which would wrap to 0 in a 32-bit byte count.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
  EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(Bstr, ReAllocReplacesAndFreesTheOld) {
  BSTR b = SysAllocString(u"old");
  ASSERT_TRUE(SysReAllocString(&b, u"newer"));
  EXPECT_EQ(vl::com::bstrView(b), u"newer");
  // Source and target are the same memory here, so the text must be copied before the old string
  // is freed.
  ASSERT_TRUE(SysReAllocString(&b, b)) << "reallocating from itself";
  EXPECT_EQ(vl::com::bstrView(b), u"newer");
  ASSERT_TRUE(SysReAllocString(&b, nullptr));
  EXPECT_EQ(b, nullptr);
  EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

TEST(Bstr, ViewHelpersRoundTrip) {
  BSTR b = vl::com::allocBstr(std::u16string_view(u"a\0b", 3));
  EXPECT_EQ(vl::com::bstrView(b), std::u16string_view(u"a\0b", 3));
  EXPECT_TRUE(vl::com::bstrView(nullptr).empty());
  SysFreeString(b);
}

}  // namespace
