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

FileCapture captured(const std::string& bytes, std::uint64_t size) { return FileCapture{size, bytes, {}, {}}; }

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
      {"no file chosen: an empty part, nothing missing", field("q", "A") + filePart("f", "", "") + kEnd, kType, {},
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

TEST(UploadBody, CapturesAreTakenByTheBodysFilePartsNewestFirst) {
  UploadCaptures captures;
  auto call = [&](const std::string& payload, const char* name = UploadCapture::kBinding) {
    captures.bindingCalled(Json{{"name", name}, {"payload", payload}});
  };
  // Malformed or foreign calls are dropped.
  for (const char* bad : {"", "{}", "[]", "[1]", R"([{"size":-1,"bytes":""}])", R"([{"size":1,"bytes":"!!"}])",
                          R"([{"size":1,"bytes":"aGk="}])", R"([{"bytes":"aGk="}])"})
    call(bad);
  call(R"([{"size":2,"bytes":"aGk="}])", "other");
  EXPECT_EQ(captures.size(), 0u);

  call(R"([{"size":1,"bytes":"YQ==","field":"f","name":"x"}])");
  call(R"([{"size":1,"bytes":"Yg==","field":"f","name":"x"},{"size":0,"bytes":"","field":"g","name":""}])");
  call(R"([{"size":3,"bytes":"Yw==","field":"f","name":"x"}])");
  call(R"([{"size":3,"bytes":"eHh4","field":"other","name":"x"}])");  // another form's
  EXPECT_EQ(captures.size(), 4u);
  const std::string two = filePart("f", "x", "") + filePart("g", "", "") + kEnd;
  auto files = captures.take(two, kType);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].bytes, "b");
  EXPECT_TRUE(files[1].complete());
  const std::string one = field("q", "A") + filePart("f", "x", "") + kEnd;
  files = captures.take(one, kType);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].bytes, "c");
  EXPECT_FALSE(files[0].complete());
  EXPECT_EQ(captures.take(one, kType).at(0).bytes, "a");
  EXPECT_TRUE(captures.take(one, kType).empty());
  // Names the body shows in the page's encoding are not compared; plain ones are, escaped as
  // the browser escapes them.
  call(R"([{"size":1,"bytes":"YQ==","field":"\ud55c","name":"a\"b"}])");
  const std::string escaped = fileHead("%ED%95%9C", "a%22b") + "\r\n" + kEnd;
  EXPECT_EQ(captures.take(escaped, kType).size(), 1u);
  call(R"([{"size":1,"bytes":"YQ==","field":"f","name":"a\"b"}])");
  EXPECT_TRUE(captures.take(fileHead("f", "a\"b") + "\r\n" + kEnd, kType).empty());
  EXPECT_TRUE(captures.take("a=1", "application/x-www-form-urlencoded").empty());
  // Only a few are kept.
  for (int i = 0; i < 20; ++i) call(R"([{"size":1,"bytes":"YQ==","field":"f","name":"x"}])");
  EXPECT_EQ(captures.size(), 8u);
}

}  // namespace
}  // namespace vl::iexplore
