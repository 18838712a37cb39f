#include "text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vl::ui::qt {
namespace {

// Line starts the slow way: after every CR LF, lone CR and lone LF.
std::vector<size_t> startsOf(const std::string& t) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
      starts.push_back(i + 2);
      ++i;
    } else if (t[i] == '\r' || t[i] == '\n') {
      starts.push_back(i + 1);
    }
  }
  return starts;
}

// Every answer of the index against the slow way, for every offset of the text.
void expectIndexes(const TextLines& lines, const std::string& t, const std::string& what) {
  const std::vector<size_t> starts = startsOf(t);
  ASSERT_EQ(lines.textSize(), t.size()) << what;
  ASSERT_EQ(lines.lineCount(), starts.size()) << what;
  for (size_t i = 0; i < starts.size(); ++i) {
    ASSERT_EQ(lines.lineStart(i), starts[i]) << what << ", line " << i;
    size_t end = i + 1 < starts.size() ? starts[i + 1] : t.size();
    if (i + 1 < starts.size()) end -= (end >= 2 && t[end - 2] == '\r' && t[end - 1] == '\n') ? 2 : 1;
    ASSERT_EQ(lines.lineEnd(t, i), end) << what << ", line " << i;
  }
  size_t line = 0;
  for (size_t offset = 0; offset <= t.size(); ++offset) {
    while (line + 1 < starts.size() && starts[line + 1] <= offset) ++line;
    ASSERT_EQ(lines.lineOf(offset), line) << what << ", offset " << offset;
  }
}

std::string printable(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
  return out;
}

TEST(TextLines, FindsEveryKindOfLineBreak) {
  const char* texts[] = {
      "",
      "one line",
      " URL:a\r\n PostData:\r\n",
      "cr\ronly\r",
      "lf\nonly\n",
      "\r\n\r\n",
      "\n\r",  // LF then CR: two breaks, not one
      "mixed\r\n\n\r\rend",
      "\xC7\xD1\xB1\xDB\r\n\x80\r\xFF\n",  // Korean, and bytes that are no CP949, before breaks
  };
  for (const char* text : texts) {
    TextLines lines;
    lines.reset(text);
    expectIndexes(lines, text, printable(text));
  }
}

TEST(TextLines, AnAdditionAtTheFrontIsIndexedAsIfTheWholeTextWere) {
  // Every front against every old text, in particular where they meet: a CR that the old
  // text's LF completes, an addition without a break whose last line joins the old first one,
  // an empty old text, an empty addition.
  const std::vector<std::string> pieces = {"", "a", "\r", "\n", "\r\n", "ab\r\n", "x\ry", "\n\n", "\xC7\xD1\r\n"};
  for (const std::string& old : pieces) {
    for (const std::string& older : pieces) {
      for (const std::string& front : pieces) {
        const std::string before = old + older;
        const std::string now = front + before;
        TextLines lines;
        lines.reset(before);
        ASSERT_TRUE(lines.prepended(now, front.size()));
        expectIndexes(lines, now, "'" + printable(front) + "' + '" + printable(before) + "'");
      }
    }
  }
}

TEST(TextLines, RefusesAnAdditionThatDoesNotFitTheTextItIndexes) {
  TextLines lines;
  lines.reset("abc\r\n");
  EXPECT_FALSE(lines.prepended("abc\r\n", 3));      // not 3 bytes longer than what it indexes
  EXPECT_FALSE(lines.prepended("x", 5));            // more added than there is
  expectIndexes(lines, "abc\r\n", "unchanged");
}

TEST(TextLines, ALogOfManyRecordsGrowsAcrossBlocks) {
  // Records added one at a time, as the program adds them, past the index's block size (16,384
  // lines), some of them joining the old first line (a record without its final break).
  std::string log;
  TextLines lines;
  lines.reset(log);
  for (int i = 0; i < 5000; ++i) {
    std::string record = " URL:http://127.0.0.1/" + std::to_string(i) + "\r\n PostData:\r\n Headers:\r\n=====";
    if (i % 7 != 0) record += "\r\n";
    log = record + log;
    ASSERT_TRUE(lines.prepended(log, record.size()));
    if (i % 1000 == 999) {
      TextLines fresh;
      fresh.reset(log);
      ASSERT_EQ(lines.lineCount(), fresh.lineCount()) << i;
      for (size_t l = 0; l < lines.lineCount(); l += 97) ASSERT_EQ(lines.lineStart(l), fresh.lineStart(l)) << i << " " << l;
      ASSERT_EQ(lines.lineOf(log.size() / 2), fresh.lineOf(log.size() / 2));
    }
  }
  EXPECT_GT(lines.lineCount(), 16384u * 1);
  // Back to a short text: the blocks go, and the index answers for the new text alone.
  lines.reset("a\r\nb");
  expectIndexes(lines, "a\r\nb", "after a reset");
}

}  // namespace
}  // namespace vl::ui::qt
