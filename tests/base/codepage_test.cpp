#include "base/codepage.h"

#include <gtest/gtest.h>

namespace {

using vl::base::ansiToUtf16;
using vl::base::ansiToUtf8;
using vl::base::utf16ToAnsi;
using vl::base::utf8ToAnsi;

TEST(CodePage, KoreanTextsMatchTheWindowsTable) {
  struct Case {
    std::u16string wide;
    std::string ansi;
  } cases[] = {
      {u"\uD544\uD130 \uD14C\uC2A4\uD2B8\uC6A9 - Dalvern",
       "\xC7\xCA\xC5\xCD \xC5\xD7\xBD\xBA\xC6\xAE\xBF\xEB - Dalvern"},
      {u"\uCD94\uC801 IE \uC885\uB8CC", "\xC3\xDF\xC0\xFB IE \xC1\xBE\xB7\xE1"},
      // 0x5C is the backslash in the Windows table, not the won sign.
      {u"\\tmp\\", "\\tmp\\"},
      // A UHC extension syllable outside KS X 1001.
      {u"\uAC02", "\x81\x41"},
      {u"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16ToAnsi(std::u16string_view(c.wide)), c.ansi);
    EXPECT_EQ(ansiToUtf16(c.ansi), c.wide);
  }
}

TEST(CodePage, UnmappableCharactersBecomeTheDefaultCharacter) {
  struct Case {
    std::u16string wide;
    std::string ansi;
  } cases[] = {
      {u"a\u0E01b", "a?b"},            // Thai has no form in 949
      {u"x\U0001F600y", "x?y"},        // a surrogate pair is one character
      {u"x\xD800y", "x?y"},            // a lone high surrogate
      {u"\xDC00", "?"},                // a lone low surrogate
      {u"\u0E01\u0E02", "??"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16ToAnsi(std::u16string_view(c.wide)), c.ansi);
}

TEST(CodePage, StopsAtTheFirstNulAndTakesNullAsEmpty) {
  const char16_t text[] = u"ab\0cd";
  EXPECT_EQ(utf16ToAnsi(std::u16string_view(text, 5)), "ab");
  EXPECT_EQ(utf16ToAnsi(static_cast<const char16_t*>(nullptr)), "");
}

TEST(CodePage, InvalidAnsiBytesAreReplacedNotDropped) {
  // A lone lead byte at the end and an invalid pair.
  EXPECT_EQ(ansiToUtf16("a\xC7"), u"a\uFFFD");
  EXPECT_EQ(ansiToUtf16("\xFF\xFF" "b"), u"\uFFFD\uFFFD" "b");
}

// glibc consumes both bytes of some invalid pairs before it refuses them.
TEST(CodePage, AnInvalidPairAtTheEndStaysInsideTheText) {
  for (const char* text : {"\xA2\xE8", "a\xA2\xE8", "\xA2\xE8z"}) {
    const std::u16string wide = ansiToUtf16(text);
    EXPECT_FALSE(wide.empty());
    EXPECT_LE(wide.size(), std::string_view(text).size());
    EXPECT_NE(wide.find(u'\uFFFD'), std::u16string::npos);
  }
}

TEST(CodePage, Utf8Boundary) {
  EXPECT_EQ(ansiToUtf8("\xC7\xF6\xC0\xE7 IE"), "\xED\x98\x84\xEC\x9E\xAC IE");
  EXPECT_EQ(utf8ToAnsi("\xED\x98\x84\xEC\x9E\xAC IE"), "\xC7\xF6\xC0\xE7 IE");
  EXPECT_EQ(utf8ToAnsi("a\xFF" "b\xE2\x82"), "a?b??");
  EXPECT_EQ(utf8ToAnsi(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(CodePage, LongTextsConvertCompletely) {
  std::u16string wide;
  std::string ansi;
  for (int i = 0; i < 20000; ++i) {
    wide += u"\uD544a";
    ansi += "\xC7\xCA" "a";
  }
  EXPECT_EQ(utf16ToAnsi(std::u16string_view(wide)), ansi);
  EXPECT_EQ(ansiToUtf16(ansi), wide);
}

}  // namespace
