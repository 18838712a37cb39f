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

// What the page's worlds hand over, and which navigation it is tied to.
class Captures : public ::testing::Test {
 protected:
  void world(const std::string& session, int id, const std::string& frame, const char* name = UploadCapture::kWorld) {
    c_.contextCreated(session, Json{{"context", {{"id", id}, {"name", name}, {"auxData", {{"frameId", frame}}}}}});
  }
  void call(const std::string& session, int id, const Json& payload, const char* name = UploadCapture::kBinding) {
    c_.bindingCalled(session, Json{{"name", name}, {"executionContextId", id}, {"payload", payload.dump()}});
  }
  static Json files(const std::string& bytes) {
    return Json::array({{{"field", "f"}, {"name", "a.txt"}, {"type", ""}, {"size", bytes.size()},
                         {"bytes", base64(bytes)}}});
  }
  static std::string base64(const std::string& in) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (unsigned char ch : in) {
      acc = (acc << 8) | ch;
      for (bits += 8; bits >= 6; bits -= 6) out.push_back(k[(acc >> (bits - 6)) & 63]);
    }
    if (bits) out.push_back(k[(acc << (6 - bits)) & 63]);
    while (out.size() % 4) out.push_back('=');
    return out;
  }
  // A navigate event's submission, and a formdata event told of and read (null: left to the
  // frame's navigate event; absent: told of only).
  void navigated(const std::string& session, int id, const std::string& bytes, const std::string& url = "http://a/up") {
    call(session, id, Json{{"url", url}, {"utf8", true}, {"files", files(bytes)}});
  }
  void formdata(const std::string& session, int id, int n, const std::optional<std::string>& bytes, bool read = true) {
    call(session, id, Json{{"formdata", n}});
    if (!read) return;
    call(session, id, Json{{"formdata", n}, {"utf8", true}, {"files", bytes ? files(*bytes) : Json(nullptr)}});
  }
  // The bytes of each candidate, and whether there is a doubt.
  std::pair<std::vector<std::string>, bool> start(const std::string& frame, const std::string& url = "http://a/up") {
    const Candidates c = c_.started(frame, url);
    std::vector<std::string> out;
    for (const Submission& s : c.submissions) out.push_back(s.files.empty() ? "" : s.files[0].bytes);
    return {out, c.doubt};
  }
  using Got = std::pair<std::vector<std::string>, bool>;
  UploadCaptures c_;
};

TEST_F(Captures, ANavigateEventsFilesAreItsFramesNextNavigationAskedForByItsOwnRenderer) {
  world("S", 1, "F");
  world("S", 2, "G");
  world("E", 1, "X");  // another site's frame, in a renderer of its own
  // Calls of another binding, from no known world, or from the page's own world are no one's.
  call("S", 1, Json{{"url", "http://a/up"}, {"files", files("no")}}, "other");
  navigated("S", 9, "unknown world");
  world("S", 3, "F", "");
  navigated("S", 3, "main world");
  navigated("E", 1, "another site's");
  navigated("S", 2, "a sibling's");
  navigated("S", 1, "mine");
  c_.requested("S", "F", "formSubmissionPost");
  EXPECT_EQ(start("F"), (Got{{"mine"}, false}));
  // Gone with that start: nothing for the next one.
  c_.requested("S", "F", "formSubmissionPost");
  EXPECT_EQ(start("F"), (Got{{}, false}));
  // A start no form asked for (a link, the browser's own) takes them and uses none.
  navigated("S", 1, "stale");
  c_.requested("S", "F", "scriptInitiated");
  EXPECT_EQ(start("F"), (Got{{}, false}));
  navigated("S", 1, "stale");
  EXPECT_EQ(start("F"), (Got{{}, false}));
  c_.requested("S", "F", "formSubmissionPost");
  EXPECT_EQ(start("F"), (Got{{}, false}));
  // Asked for by another renderer (a form of another site sent into the frame): the frame's own
  // document saw nothing of that navigation.
  navigated("S", 1, "mine");
  c_.requested("E", "F", "formSubmissionPost");
  EXPECT_EQ(start("F"), (Got{{}, false}));
  // Another URL is another navigation's.
  navigated("S", 1, "elsewhere", "http://a/other");
  navigated("S", 1, "here", "http://a/up#part");
  c_.requested("S", "F", "formSubmissionPost");
  EXPECT_EQ(start("F"), (Got{{"here"}, false}));
  // Two for one navigation (one of them cancelled by the page) are both candidates.
  navigated("S", 1, "one");
  navigated("S", 1, "two");
  c_.requested("S", "F", "formSubmissionPost");
  EXPECT_EQ(start("F"), (Got{{"one", "two"}, false}));
  // A world gone takes its own along; what it could not hand over is a doubt.
  navigated("S", 1, "gone");
  c_.contextDestroyed("S", Json{{"executionContextId", 1}});
  world("S", 1, "F");
  call("S", 1, Json{{"url", "http://a/up"}, {"files", Json::array({{{"size", 1}, {"bytes", "!!"}}})}});
  c_.requested("S", "F", "formSubmissionPost");
  EXPECT_EQ(start("F"), (Got{{}, true}));
  navigated("S", 1, "cleared");
  c_.contextsCleared("S");
  c_.requested("S", "F", "formSubmissionPost");
  EXPECT_EQ(start("F"), (Got{{}, false}));
  EXPECT_EQ(c_.size(), 1u);  // the other site's, still its frame's
  c_.sessionGone("E");
  EXPECT_EQ(c_.size(), 0u);
}

TEST_F(Captures, AFormSentToAnotherFrameIsReadAtItsFormdataEvent) {
  world("S", 1, "P");
  world("S", 2, "T");
  world("E", 1, "X");
  // The parent's form sent into the frame T: read at the form's event, taken by the request
  // the parent's renderer reports for T.
  formdata("E", 1, 1, "another site's");
  formdata("S", 1, 1, "sent");
  c_.requested("S", "T", "formSubmissionPost");
  formdata("S", 1, 2, "after the request");  // the browser's own second event, or the page's
  EXPECT_EQ(start("T"), (Got{{"sent"}, false}));
  // What came after the request went with the start.
  c_.requested("S", "T", "formSubmissionPost");
  EXPECT_EQ(start("T"), (Got{{}, false}));
  // One the page stopped before its read is a doubt; one left to a navigate event is no candidate.
  formdata("S", 1, 3, "fake first");
  formdata("S", 1, 4, std::nullopt, false);
  c_.requested("S", "T", "formSubmissionPost");
  EXPECT_EQ(start("T"), (Got{{"fake first"}, true}));
  formdata("S", 1, 5, std::nullopt);
  formdata("S", 1, 6, "sent");
  c_.requested("S", "T", "formSubmissionPost");
  EXPECT_EQ(start("T"), (Got{{"sent"}, false}));
  // The frame's own document saw it too: its navigate event is what was sent.
  formdata("S", 1, 7, "as read at the form");
  navigated("S", 2, "as sent");
  c_.requested("S", "T", "formSubmissionPost");
  EXPECT_EQ(start("T"), (Got{{"as sent"}, false}));
  // Twice asked before one start: both requests' events.
  formdata("S", 1, 8, "first");
  c_.requested("S", "T", "formSubmissionPost");
  formdata("S", 1, 9, "second");
  c_.requested("S", "T", "formSubmissionPost");
  EXPECT_EQ(start("T"), (Got{{"first", "second"}, false}));
  // Asked for otherwise afterwards: the last request is the one the frame goes by.
  formdata("S", 1, 10, "sent");
  c_.requested("S", "T", "formSubmissionPost");
  c_.requested("S", "T", "scriptInitiated");
  EXPECT_EQ(start("T"), (Got{{}, false}));
  // Asked for by two renderers before it starts (a form sent into another site's frame while
  // that frame asks for itself): the candidates of both; one renderer's other request withdraws
  // its own only.
  world("E", 2, "V");
  formdata("S", 1, 12, "the parent's");
  c_.requested("S", "V", "formSubmissionPost");
  navigated("E", 2, "its own");
  c_.requested("E", "V", "formSubmissionPost");
  EXPECT_EQ(start("V"), (Got{{"the parent's", "its own"}, false}));
  formdata("S", 1, 13, "the parent's");
  c_.requested("S", "V", "formSubmissionPost");
  navigated("E", 2, "its own");
  c_.requested("E", "V", "formSubmissionPost");
  c_.requested("E", "V", "scriptInitiated");
  EXPECT_EQ(start("V"), (Got{{"the parent's"}, false}));
  // The frame gone: what was asked for it goes too.
  formdata("S", 1, 11, "sent");
  c_.requested("S", "T", "formSubmissionPost");
  c_.frameGone("T");
  EXPECT_EQ(start("T"), (Got{{}, false}));
}

TEST_F(Captures, WhatIsKeptIsBounded) {
  world("S", 1, "F");
  // More than a world keeps for one navigation: the oldest go, and that is a doubt.
  for (int i = 0; i < 12; ++i) navigated("S", 1, "n" + std::to_string(i));
  c_.requested("S", "F", "formSubmissionPost");
  const auto [kept, doubt] = start("F");
  EXPECT_EQ(kept.size(), 8u);
  EXPECT_EQ(kept.back(), "n11");
  EXPECT_TRUE(doubt);
  // Beyond the room for bytes a submission is known to have been, not what it held.
  const std::string big(UploadCapture::kMaxCaptureBytes, 'x');
  for (int i = 0; i < 5; ++i) formdata("S", 1, i + 1, big);
  c_.requested("S", "F", "formSubmissionPost");
  const auto [read, lost] = start("F");
  EXPECT_EQ(read.size(), 4u);
  EXPECT_TRUE(lost);
}

}  // namespace
}  // namespace vl::iexplore
