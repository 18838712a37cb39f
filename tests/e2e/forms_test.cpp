// Forms a user fills in and sends: GET (the values in the URL), POST urlencoded and multipart,
// with Korean text in the page's own encoding and with bytes that are no text. A post's record
// holds the body's bytes up to the first zero byte, and the Content-Type the form added.
#include "scenario.h"

namespace vl::e2e {
namespace {

using FormTest = Scenario;

const char kKorean[] = "\xED\x95\x9C\xEA\xB8\x80 \xEA\xB2\x80\xEC\x83\x89";  // "한글 검색" in UTF-8

std::string answer(const std::string& title) { return document(title, title); }

Server::Handler answering(const std::string& title) {
  return [page = answer(title)](const Server::Request&) {
    Server::Response r;
    r.body = page;
    return r;
  };
}

std::string contentTypeLine(const Server::Request& r) {
  auto it = r.headers.find("content-type");
  return it == r.headers.end() ? std::string() : "Content-Type: " + it->second + "\r\n";
}

// One part of a multipart body, as a browser makes it with the boundary it chose.
std::string part(const std::string& boundary, const std::string& name, const std::string& bytes,
                 const std::string& fileName = {}) {
  std::string out = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
  if (!fileName.empty()) out += "; filename=\"" + fileName + "\"\r\nContent-Type: application/octet-stream";
  return out + "\r\n\r\n" + bytes + "\r\n";
}
std::string lastBoundary(const std::string& boundary) { return "--" + boundary + "--\r\n"; }

std::string boundaryOf(const Server::Request& r) {
  auto it = r.headers.find("content-type");
  if (it == r.headers.end()) return {};
  const auto at = it->second.find("boundary=");
  return at == std::string::npos ? std::string() : it->second.substr(at + 9);
}

// A multipart form of hidden fields whose values the page's script sets (so that they may hold
// any character, a zero among them), sent by a button over the page's height.
std::string multipartForm(const std::vector<std::pair<std::string, std::string>>& fieldsInScript) {
  std::string inputs, script;
  for (const auto& [name, value] : fieldsInScript) {
    inputs += "<input type=\"hidden\" name=\"" + name + "\">";
    script += "document.getElementsByName('" + name + "')[0].value = " + value + ";";
  }
  return "<form action=\"/upload\" method=\"post\" enctype=\"multipart/form-data\">" + inputs +
         "<button type=\"submit\" style=\"" + kWholeBlock + "\">send</button></form><script>" + script + "</script>";
}

TEST_F(FormTest, AGetFormPutsItsKoreanValuesInTheUrl) {
  // An EUC-KR page: the browser escapes the values' code page 949 bytes.
  koreanPage("/get.html", "GET",
             std::string("<form action=\"/search\" method=\"get\"><input type=\"hidden\" name=\"q\" value=\"") +
                 kKorean + "\"><input name=\"w\" style=\"" + kUpperBlock + "\"></form>");
  server_.route("/search", answering("Results"));
  typeUrl(url("/get.html"));
  navigated(url("/get.html"));
  expectLog("opening the form");
  waitLoaded("/get.html");

  clickPage(kLeftX, kUpperY);  // into the text field
  typeText("abc def");
  keys({"Return"});
  const std::string sent = url("/search?q=%C7%D1%B1%DB+%B0%CB%BB%F6&w=abc+def");
  navigated(sent);
  expectLog("sending the form");
  ASSERT_EQ(server_.requestsFor("/search").size(), 1u);
  EXPECT_EQ(server_.requestsFor("/search")[0].target, sent.substr(sent.find("/search")));
  expectLogStays("the form's answer");
}

TEST_F(FormTest, AnUrlencodedPostLogsItsBodyAndContentType) {
  page("/post.html", "POST",
       std::string("<form action=\"/submit\" method=\"post\"><input type=\"hidden\" name=\"q\" value=\"") + kKorean +
           "\"><input name=\"w\" style=\"" + kUpperBlock +
           "\"><button type=\"submit\" name=\"go\" value=\"1\" style=\"" + kLowerBlock + "\">send</button></form>");
  server_.route("/submit", answering("Thanks"));
  typeUrl(url("/post.html"));
  navigated(url("/post.html"));
  expectLog("opening the form");
  waitLoaded("/post.html");

  clickPage(kLeftX, kUpperY);
  typeText("x&y=z 1");
  clickPage(kLeftX, kLowerY);  // the send button
  waitRequested("/submit");
  const std::string body = "q=%ED%95%9C%EA%B8%80+%EA%B2%80%EC%83%89&w=x%26y%3Dz+1&go=1";
  ASSERT_EQ(server_.requestsFor("/submit").size(), 1u);
  const Server::Request sent = server_.requestsFor("/submit")[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, body);
  navigated(url("/submit"), body, "Content-Type: application/x-www-form-urlencoded\r\n");
  expectLog("sending the form");
  EXPECT_EQ(contentTypeLine(sent), "Content-Type: application/x-www-form-urlencoded\r\n");
  expectLogStays("the form's answer");
}

TEST_F(FormTest, MultipartPostsLogTheirBytesUpToTheFirstZeroByte) {
  server_.route("/upload", answering("Uploaded"));

  // An EUC-KR page: Korean text goes as code page 949 bytes, and a field holding a zero byte
  // ends the record's post data there, in the middle of the body.
  koreanPage("/upload-kr.html", "Upload",
             multipartForm({{"q", std::string("'") + kKorean + "'"}, {"z", "'tail\\u0000hidden'"}}));
  typeUrl(url("/upload-kr.html"));
  navigated(url("/upload-kr.html"));
  expectLog("opening the EUC-KR form");
  waitLoaded("/upload-kr.html");
  clickPage(kLeftX, kMiddleY);
  waitRequested("/upload");
  {
    const Server::Request sent = server_.requestsFor("/upload").at(0);
    const std::string b = boundaryOf(sent);
    ASSERT_FALSE(b.empty()) << contentTypeLine(sent);
    const std::string body =
        part(b, "q", cp949(kKorean)) + part(b, "z", std::string("tail\0hidden", 11)) + lastBoundary(b);
    EXPECT_EQ(escaped(sent.body), escaped(body));
    navigated(url("/upload"), untilZero(body), contentTypeLine(sent));
    expectLog("sending the EUC-KR form");
  }
  waitLoaded("/upload");

  // A windows-1252 page: bytes that are not code page 949 text (shown as such, and copied as
  // U+FFFD) beside pairs that are, all of the body in the record.
  server_.page(
      "/upload-1252.html",
      document("Upload", multipartForm({{"b", "'\\u0001\\u007f\\u20ac\\u00ff\\u00c7\\u00d1\\u00a2\\u00e8\\\\~'"}}),
               "windows-1252"),
      "text/html; charset=windows-1252");
  typeUrl(url("/upload-1252.html"));
  navigated(url("/upload-1252.html"));
  expectLog("opening the windows-1252 form");
  waitLoaded("/upload-1252.html");
  clickPage(kLeftX, kMiddleY);
  waitRequested("/upload", 2);
  {
    const Server::Request sent = server_.requestsFor("/upload").at(1);
    const std::string b = boundaryOf(sent);
    ASSERT_FALSE(b.empty()) << contentTypeLine(sent);
    const std::string body = part(b, "b", "\x01\x7F\x80\xFF\xC7\xD1\xA2\xE8\\~") + lastBoundary(b);
    EXPECT_EQ(escaped(sent.body), escaped(body));
    navigated(url("/upload"), body, contentTypeLine(sent));
    expectLog("sending the windows-1252 form");
  }
  expectLogStays("the uploads");
}

// A file the page made (its bytes no text, a zero among them): the record holds the body up to
// that zero, the file's bytes before it included.
TEST_F(FormTest, AFileUploadLogsTheWholeBodyUpToTheFirstZeroByte) {
  server_.route("/upload", answering("Uploaded"));
  const std::string fileBytes("\x01\x7F\x80\xFF\xC7\xD1\x00\x41", 8);
  const std::string form = std::string(
                               "<form action=\"/upload\" method=\"post\" enctype=\"multipart/form-data\">"
                               "<input type=\"hidden\" name=\"q\" value=\"") +
                           kKorean + "\"><input type=\"file\" name=\"f\" id=\"f\" style=\"display:none\">" +
                           "<button type=\"submit\" style=\"" + kWholeBlock + "\">send</button></form>";
  const std::string script =
      "<script>var t = new DataTransfer();"
      "t.items.add(new File([new Uint8Array([1, 127, 128, 255, 199, 209, 0, 65])], 'bytes.bin',"
      " {type: 'application/octet-stream'}));"
      "document.getElementById('f').files = t.files;</script>";
  page("/file.html", "File", form + script);
  typeUrl(url("/file.html"));
  navigated(url("/file.html"));
  expectLog("opening the form");
  waitLoaded("/file.html");
  clickPage(kLeftX, kMiddleY);
  waitRequested("/upload");
  const Server::Request sent = server_.requestsFor("/upload").at(0);
  const std::string b = boundaryOf(sent);
  ASSERT_FALSE(b.empty()) << contentTypeLine(sent);
  const std::string body = part(b, "q", kKorean) + part(b, "f", fileBytes, "bytes.bin") + lastBoundary(b);
  EXPECT_EQ(escaped(sent.body), escaped(body));
  navigated(url("/upload"), untilZero(body), contentTypeLine(sent));
  expectLog("sending the file");
}

TEST_F(FormTest, APostThatRedirectsIsOneRecordWithItsBody) {
  page("/prg.html", "PRG",
       std::string("<form action=\"/save\" method=\"post\"><input type=\"hidden\" name=\"a\" value=\"1\">"
                   "<button type=\"submit\" style=\"") +
           kWholeBlock + "\">save</button></form>");
  server_.route("/save", [](const Server::Request&) {
    Server::Response r;
    r.status = 303;
    r.headers = {{"Location", "/saved.html"}};
    return r;
  });
  page("/saved.html", "Saved", "saved");
  typeUrl(url("/prg.html"));
  navigated(url("/prg.html"));
  expectLog("opening the form");
  waitLoaded("/prg.html");
  clickPage(kLeftX, kMiddleY);
  waitLoaded("/saved.html");
  navigated(url("/save"), "a=1", "Content-Type: application/x-www-form-urlencoded\r\n");
  expectLog("post, redirect, get");
  EXPECT_EQ(server_.requestsFor("/saved.html").at(0).method, "GET");
  expectLogStays("the redirect's target");
}

}  // namespace
}  // namespace vl::e2e
