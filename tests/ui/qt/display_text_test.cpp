#include "display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vl::ui::qt {
namespace {

// "한글" in code page 949, and as UTF-16.
const std::string kHangul = "\xC7\xD1\xB1\xDB";
const QString kHangulWide = QString::fromUtf16(u"\uD55C\uAE00");

TEST(DisplayText, ConvertsCp949WithIconvAndKeepsLineEnds) {
  EXPECT_EQ(displayText(kHangul), kHangulWide);
  EXPECT_EQ(displayText("a\\b"), QStringLiteral("a\\b"));  // 0x5C stays a backslash, not a won sign
  EXPECT_EQ(displayText(" URL:x\r\n"), QStringLiteral(" URL:x\r\n"));
  // A byte that is no CP949 is one replacement character; the next byte is read on its own.
  EXPECT_EQ(displayText("\x80" "A"), QString::fromUtf16(u"\uFFFDA"));
  // A pair that iconv swallows whole before refusing it is two bytes of no CP949, not a crash.
  EXPECT_EQ(displayText("\xA2\xE8"), QString::fromUtf16(u"\uFFFD\uFFFD"));
  EXPECT_EQ(positionCount("\xA2\xE8"), 2);
}

TEST(DisplayText, MapsByteOffsetsToDocumentPositions) {
  // One position per character and per line break, CR LF counting once.
  const std::string text = "ab\r\n" + kHangul + "\rc\nd\x80" "A";
  struct Case {
    size_t byte;
    int pos;
  } cases[] = {
      {0, 0}, {1, 1}, {2, 2},    // before the CR LF
      {3, 2},                    // inside CR LF: its start
      {4, 3}, {5, 3}, {6, 4},    // the first Korean character, and inside it
      {8, 5}, {9, 6}, {10, 7},   // lone CR, 'c', lone LF
      {11, 8}, {12, 9}, {13, 10}, // 'd', the stray 0x80, 'A'
      {14, 11}, {99, 11},        // the end, and past it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(positionOfByte(text, c.byte), c.pos) << "byte " << c.byte;
    if (c.byte != 3 && c.byte != 5 && c.byte < 14) {
      EXPECT_EQ(byteOfPosition(text, c.pos), c.byte) << "pos " << c.pos;
    }
  }
  EXPECT_EQ(positionCount(text), 11);
  EXPECT_EQ(byteOfPosition(text, 50), text.size());
  // The walk agrees with what Qt makes of the converted text.
  QString shown = displayText(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  EXPECT_EQ(shown.size(), positionCount(text));
}

}  // namespace
}  // namespace vl::ui::qt
