// The ANSI code page conversions on Windows: the calling thread's code page (Korean here, set by
// korean_thread.cpp), converted by Windows itself.
#include <gtest/gtest.h>

#include "base/codepage.h"
#include "base/cstring.h"

namespace {

TEST(WindowsCodePage, ConvertsInTheThreadsAnsiCodePage) {
  struct Case {
    std::u16string wide;
    std::string ansi;
  } cases[] = {
      {u"\uD544\uD130 \uD14C\uC2A4\uD2B8\uC6A9 - Dalvern", "\xC7\xCA\xC5\xCD \xC5\xD7\xBD\xBA\xC6\xAE\xBF\xEB - Dalvern"},
      {u"\uCD94\uC801 IE \uC885\uB8CC", "\xC3\xDF\xC0\xFB IE \xC1\xBE\xB7\xE1"},
      {u"a\\b", "a\\b"},  // 0x5C stays the backslash: the Windows table, not IBM-949's won sign
      {u"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vl::base::utf16ToAnsi(c.wide), c.ansi);
    EXPECT_EQ(vl::base::ansiToUtf16(c.ansi), c.wide);
  }
}

TEST(WindowsCodePage, StopsAtTheFirstNulAndReplacesWhatHasNoForm) {
  EXPECT_EQ(vl::base::utf16ToAnsi(std::u16string_view(u"ab\0cd", 5)), "ab");
  EXPECT_EQ(vl::base::utf16ToAnsi(static_cast<const char16_t*>(nullptr)), "");
  // A character code page 949 lacks becomes the default character.
  EXPECT_EQ(vl::base::utf16ToAnsi(u"x\u0E01y"), "x?y");
}

TEST(WindowsCodePage, BstrsRoundTripThroughCString) {
  const CString text("\xC3\xDF\xC0\xFB IE \xC1\xBE\xB7\xE1");
  BSTR b = text.AllocSysString();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::wstring(b, SysStringLen(b)), L"\uCD94\uC801 IE \uC885\uB8CC");
  EXPECT_EQ(CString(b), text);
  SysFreeString(b);
}

}  // namespace
