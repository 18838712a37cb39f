// The program's own texts as the tests expect them, as the bytes it writes (code page 949):
// the log's records, the messages of its boxes and the start page. Plain strings, no platform type, so that
// every test that reads the program's output can share them: from inside or from outside the
// program, on Linux and on Windows.
#pragma once

#include <string>

namespace vl::test {

// The line that closes each record of the log.
inline const std::string kSeparator = "=================================\r\n";

// One navigation's record as the program puts it in front of its log, its separator included.
inline std::string record(const std::string& url, const std::string& postData = "", const std::string& headers = "",
                          const std::string& targetFrame = "") {
  return " URL:" + url + "\r\n PostData:" + postData + "\r\n Headers:" + headers + "\r\n TargerFrame:" +
         targetFrame + "\r\n" + kSeparator;
}

// "추적 IE 종료": the browser window the program tracks has gone.
inline const std::string kBrowserClosed = "\xC3\xDF\xC0\xFB IE \xC1\xBE\xB7\xE1";
// "브라우저 하나만 지원합니다": only one browser is supported.
inline const std::string kOnlyOne =
    "\xBA\xEA\xB6\xF3\xBF\xEC\xC0\xFA \xC7\xCF\xB3\xAA\xB8\xB8 \xC1\xF6\xBF\xF8\xC7\xD5\xB4\xCF\xB4\xD9";
// "객체 생성 실패 = ", which the failed creation's result follows in decimal.
inline const std::string kCreateFailed = "\xB0\xB4\xC3\xBC \xBB\xFD\xBC\xBA \xBD\xC7\xC6\xD0 = ";

// The start page file, 116 bytes: its ten pieces of text and one zero byte.
inline const std::string kStartPage = std::string(
    "<html>\r\n"
    "<head>\r\n"
    "<title>\r\n"
    "\xC7\xCA\xC5\xCD\x20\xC5\xD7\xBD\xBA\xC6\xAE\xBF\xEB\x20\x2D\x20\x44\x61\x6C\x76\x65\x72\x6E"
    "</title>\r\n"
    "</head>\r\n"
    "<body>\r\n"
    "\xC7\xF6\xC0\xE7\x20\x49\x45\x20\xB8\xB8\x20\xC3\xDF\xC0\xFB\x20\xB0\xA1\xB4\xC9\x0D\x0A"
    "</body>\r\n"
    "</html>\r\n", 115) + '\0';

}  // namespace vl::test
