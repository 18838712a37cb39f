// Putting an upload's body back together from what the browser reports and what the page's
// submission handed over: never a body other than the one sent, only ever a shorter one.
#include "iexplore/upload_body.h"

#include <gtest/gtest.h>

namespace vl::iexplore {
namespace {

const std::string kType = "multipart/form-data; boundary=----WebKitFormBoundaryX";
const std::string kDelimiter = "------WebKitFormBoundaryX";

std::string field(const std::string& name, const std::string& value) {
  return kDelimiter + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}
std::string fileHead(const std::string& name, const std::string& file) {
  return kDelimiter + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + file +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}
std::string filePart(const std::string& name, const std::string& file, const std::string& bytes) {
  return fileHead(name, file) + bytes + "\r\n";
}
const std::string kEnd = kDelimiter + "--\r\n";

FileCapture captured(const std::string& bytes, std::uint64_t size) { return FileCapture{size, bytes, {}, {}, {}}; }

TEST(UploadBody, TheFilesBytesGoBackWhereTheBrowserLeftThemOut) {
  const std::string zeroed("\x01\x7F\x80\xFF\xC7\xD1\x00", 7);
  struct Case {
    const char* what;
    std::string reported;
    std::string type;
    std::vector<FileCapture> files;
    std::string expected;
  } cases[] = {
      {"every file known", field("q", "A") + filePart("f", "a.txt", "") + filePart("g", "b.bin", "") + field("z", "Z") + kEnd,
       kType, {captured("hello\n", 6), captured("\xC7\xD1", 2)},
       field("q", "A") + filePart("f", "a.txt", "hello\n") + filePart("g", "b.bin", "\xC7\xD1") + field("z", "Z") + kEnd},
      {"none known: up to the first file's bytes", field("q", "A") + filePart("f", "a.txt", "") + field("z", "Z") + kEnd,
       kType, {}, field("q", "A") + fileHead("f", "a.txt")},
      {"a file read up to its first zero byte ends the body there",
       field("q", "A") + filePart("f", "b.bin", "") + field("z", "Z") + kEnd, kType, {captured(zeroed, 8)},
       field("q", "A") + fileHead("f", "b.bin") + zeroed},
      {"a file read in part (over the limit) ends the body there", filePart("f", "big", "") + kEnd, kType,
       {captured("abc", 1000)}, fileHead("f", "big") + "abc"},
      // An empty part may be no file chosen, or a file without a name: only what the page
      // handed over, or the Content-Length (below), tells.
      {"an empty file part, nothing handed over", field("q", "A") + filePart("f", "", "") + field("z", "Z") + kEnd,
       kType, {}, field("q", "A") + fileHead("f", "")},
      {"no file chosen, as handed over", field("q", "A") + filePart("f", "", "") + kEnd, kType, {captured("", 0)},
       field("q", "A") + filePart("f", "", "") + kEnd},
      {"an empty file", filePart("f", "empty", "") + field("z", "Z") + kEnd, kType, {captured("", 0)},
       filePart("f", "empty", "") + field("z", "Z") + kEnd},
      {"bytes the browser had itself stay", filePart("f", "a", "mine") + kEnd, kType, {captured("other", 5)},
       filePart("f", "a", "mine") + kEnd},
      {"a quoted boundary", field("q", "A") + kEnd, "multipart/form-data; boundary=\"----WebKitFormBoundaryX\"", {},
       field("q", "A") + kEnd},
      {"cut short: the parts that parse", field("q", "A") + kDelimiter + "\r\nContent-Dispo", kType, {}, field("q", "A")},
      {"another boundary: nothing can be vouched for", field("q", "A") + kEnd, "multipart/form-data; boundary=Y", {}, ""},
      {"no boundary", field("q", "A") + kEnd, "multipart/form-data", {}, ""},
      {"not multipart: as it is", "a=1&b=2", "application/x-www-form-urlencoded", {}, "a=1&b=2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(completeMultipart(c.reported, c.type, c.files), c.expected) << c.what;
  }
}

FileCapture file(const std::string& field, const std::string& name, const std::string& type, const std::string& bytes,
                 std::uint64_t size = ~std::uint64_t{0}) {
  return FileCapture{size == ~std::uint64_t{0} ? bytes.size() : size, bytes, field, name, type};
}

std::string typedHead(const std::string& field, const std::string& name, const std::string& type) {
  return kDelimiter + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + name +
         "\"\r\nContent-Type: " + type + "\r\n\r\n";
}

// The body the browser reports agrees with a submission, or the record stops at the first file.
TEST(UploadBody, ASubmissionCompletesTheBodyOnlyWhereTheBrowsersAccountAgrees) {
  const std::string reported = field("q", "A") + typedHead("f", "a.txt", "text/plain") + "\r\n" +
                               typedHead("g", "b.bin", "application/octet-stream") + "\r\n" + kEnd;
  const std::string whole = field("q", "A") + typedHead("f", "a.txt", "text/plain") + "hello\r\n" +
                            typedHead("g", "b.bin", "application/octet-stream") + "\xC7\xD1\r\n" + kEnd;
  const std::string cut = field("q", "A") + typedHead("f", "a.txt", "text/plain");
  const std::uint64_t length = whole.size();
  auto sub = [](std::vector<FileCapture> files, bool utf8 = true) { return Submission{"http://a/up", utf8, std::move(files)}; };
  const Submission right = sub({file("f", "a.txt", "text/plain", "hello"), file("g", "b.bin", "", "\xC7\xD1")});
  const Submission other = sub({file("f", "a.txt", "text/plain", "HELLO"), file("g", "b.bin", "", "\xC7\xD1")});
  struct Case {
    const char* what;
    std::optional<std::uint64_t> length;
    Candidates candidates;
    std::string expected;
  } cases[] = {
      {"one submission that fits", length, {{right}, false}, whole},
      {"the length sent not known", std::nullopt, {{right}, false}, cut},
      {"a length the files do not make", length + 1, {{right}, false}, cut},
      {"a doubt", length, {{right}, true}, cut},
      {"none", length, {{}, false}, cut},
      {"two that fit and agree", length, {{right, right}, false}, whole},
      {"two that fit and differ", length, {{right, other}, false}, cut},
      {"one that does not fit beside one that does", length,
       {{sub({file("f", "a.txt", "text/plain", "hi"), file("g", "b.bin", "", "\xC7\xD1")}), right}, false}, whole},
      {"another entry's name", length, {{sub({file("F", "a.txt", "text/plain", "hello"), file("g", "b.bin", "", "\xC7\xD1")})}, false}, cut},
      {"another file's name", length, {{sub({file("f", "a.TXT", "text/plain", "hello"), file("g", "b.bin", "", "\xC7\xD1")})}, false}, cut},
      {"another type", length, {{sub({file("f", "a.txt", "text/html", "hello"), file("g", "b.bin", "", "\xC7\xD1")})}, false}, cut},
      {"a type named where the browser sent none", length,
       {{sub({file("f", "a.txt", "text/plain", "hello"), file("g", "b.bin", "image/png", "\xC7\xD1")})}, false}, cut},
      {"one file fewer", length, {{sub({file("f", "a.txt", "text/plain", "hello")})}, false}, cut},
      {"one file more", length, {{sub({file("f", "a.txt", "text/plain", "hello"), file("g", "b.bin", "", "\xC7\xD1"),
                                        file("h", "c", "", "")})}, false}, cut},
      // Read in part (beyond the limit): fits by its size, ends where its bytes do.
      {"a file read in part", length - 1,
       {{sub({file("f", "a.txt", "text/plain", "hell", 4), file("g", "b.bin", "", "\xC7\xD1")})}, false},
       cut + "hell" + "\r\n" + typedHead("g", "b.bin", "application/octet-stream") + "\xC7\xD1\r\n" + kEnd},
  };
  for (const Case& c : cases)
    EXPECT_EQ(completeUpload(ReportedBody{reported, kType, c.length}, c.candidates), c.expected) << c.what;
  // A length that leaves nothing for files: the report is the body, whatever was handed over.
  EXPECT_EQ(completeUpload(ReportedBody{reported, kType, reported.size()}, {{other}, true}), reported);
}

// Names as a browser writes them into the part's headers: '"', CR and LF escaped, an entry's line
// breaks made CRLF first; bytes beyond ASCII compared only when the form's encoding is UTF-8.
TEST(UploadBody, NamesAreComparedAsTheBrowserWritesThem) {
  struct Case {
    const char* what;
    std::string fieldSent, nameSent;  // in the body
    std::string field, name;          // the page's
    bool utf8;
    bool fits;
  } cases[] = {
      {"plain", "f", "a.txt", "f", "a.txt", true, true},
      {"% and & are what they are", "f%&", "a%22b&c", "f%&", "a%22b&c", false, true},
      {"a quote", "q%22", "x%22.txt", "q\"", "x\".txt", true, true},
      {"an entry's line break is CRLF", "li%0D%0Ane%0D%0Ax", "n", "li\nne\rx", "n", true, true},
      {"a file's line break is not", "f", "we%0Aird", "f", "we\nird", true, true},
      {"UTF-8", "\xED\x95\x9C", "\xC3\xBC.txt", "\xED\x95\x9C", "\xC3\xBC.txt", true, true},
      {"UTF-8 that differs", "f", "\xC3\xBC.txt", "f", "\xC3\xB6.txt", true, false},
      {"another encoding: not compared", "f", "\xB0\xA1.txt", "f", "\xEA\xB0\x80.txt", false, true},
      {"another encoding, ASCII still compared", "f", "a.txt", "f", "b.txt", false, false},
  };
  for (const Case& c : cases) {
    const std::string body = typedHead(c.fieldSent, c.nameSent, "text/plain") + "\r\n" + kEnd;
    const std::string sent = typedHead(c.fieldSent, c.nameSent, "text/plain") + "xy\r\n" + kEnd;
    const Submission s{"u", c.utf8, {file(c.field, c.name, "text/plain", "xy")}};
    EXPECT_EQ(fits(ReportedBody{body, kType, sent.size()}, s), c.fits) << c.what;
  }
}

}  // namespace
}  // namespace vl::iexplore
