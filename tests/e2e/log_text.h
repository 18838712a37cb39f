// The navigation log as the tests expect it: records in code page 949 bytes, newest first, and
// the UTF-8 text the clipboard holds when the user copies them.
#pragma once

#include <string>
#include <string_view>

namespace vl::e2e {

// UTF-8 text in code page 949 (glibc iconv's table, the one the program's text goes through).
std::string cp949(std::string_view utf8);
// What the log edit shows, and so what a copy puts in the clipboard, of log bytes: each CP949
// pair its character, ASCII as it is, every other byte U+FFFD on its own.
std::string shownAs(std::string_view logBytes);
// Bytes readable in a failure message: printable ASCII as it is, \r \n and the rest escaped.
std::string escaped(std::string_view bytes);

class ExpectedLog {
 public:
  // One navigation: the record and its separator go in front of what is there.
  void add(const std::string& url, const std::string& postData, const std::string& headers,
           const std::string& targetFrame);
  const std::string& bytes() const { return bytes_; }
  int records() const { return records_; }

 private:
  std::string bytes_;
  int records_ = 0;
};

// A form post's body as the record carries it: up to the first zero byte.
std::string untilZero(const std::string& body);

}  // namespace vl::e2e
