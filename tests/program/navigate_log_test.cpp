#include "NavigateLog.h"

#include <gtest/gtest.h>

#include <string>

#include "cstring_bytes.h"

namespace {

using vl::test::bytes;

const std::string kSeparator = "=================================\r\n";

TEST(NavigateRecord, AboutBlankOnAnEmptyLogIs91Bytes) {
  const CString log = PrependNavigateRecord("", "about:blank", "", "", "");
  EXPECT_EQ(bytes(log), " URL:about:blank\r\n PostData:\r\n Headers:\r\n TargerFrame:\r\n" + kSeparator);
  EXPECT_EQ(log.GetLength(), 91);
}

TEST(NavigateRecord, EmptyValuesGiveTheBareFormatAndSeparator) {
  const CString log = PrependNavigateRecord("", "", "", "", "");
  EXPECT_EQ(log.GetLength(), 80);
  EXPECT_EQ(bytes(log), " URL:\r\n PostData:\r\n Headers:\r\n TargerFrame:\r\n" + kSeparator);
}

TEST(NavigateRecord, NewestRecordComesFirst) {
  CString log = PrependNavigateRecord("", "http://a/", "", "", "");
  log = PrependNavigateRecord(log, "http://b/", "x=1", "Content-Type: application/x-www-form-urlencoded\r\n", "main");
  EXPECT_EQ(bytes(log),
            " URL:http://b/\r\n PostData:x=1\r\n Headers:Content-Type: application/x-www-form-urlencoded\r\n\r\n"
            " TargerFrame:main\r\n" +
                kSeparator + " URL:http://a/\r\n PostData:\r\n Headers:\r\n TargerFrame:\r\n" + kSeparator);
}

TEST(NavigateRecord, ValuesAreCopiedByteForByte) {
  struct Case {
    const char* url;
    const char* post;
    const char* headers;
    const char* target;
  } cases[] = {
      {"http://h/%s%d", "a=%s&b=%d%n", "X: %x\r\n", "%s"},        // printf directives stay literal
      {"http://h/?q=\xC7\xCA\xC5\xCD", "\xC7\xF6\xC0\xE7=\xB8\xB8", "", "\xC3\xDF"},  // CP949 bytes
      {"u\r\n", "p\r\n", "h\r\n", "t\r\n"},                        // values with their own line ends
      {"\x80\xFF\x5C", "\x01\x7F", " ", "  "},                       // bytes that are not text
  };
  for (const auto& c : cases) {
    const CString previous = PrependNavigateRecord("", "first", "", "", "");
    const CString log = PrependNavigateRecord(previous, c.url, c.post, c.headers, c.target);
    const std::string want = std::string(" URL:") + c.url + "\r\n PostData:" + c.post + "\r\n Headers:" + c.headers +
                             "\r\n TargerFrame:" + c.target + "\r\n" + kSeparator + bytes(previous);
    EXPECT_EQ(bytes(log), want);
    EXPECT_EQ((size_t)log.GetLength(), (size_t)previous.GetLength() + 80 + strlen(c.url) + strlen(c.post) +
                                           strlen(c.headers) + strlen(c.target));
  }
}

TEST(NavigateRecord, AValueEndingInCrLfLeavesAnEmptyLine) {
  const CString log = PrependNavigateRecord("", "u", "", "h: v\r\n", "");
  EXPECT_NE(bytes(log).find(" Headers:h: v\r\n\r\n TargerFrame:"), std::string::npos);
}

}  // namespace
