// File uploads against a real Chromium: the record's post data is the body the server received,
// up to its first zero byte, or a shorter part of it where a file's bytes cannot be had; never
// another body.
#include <gmock/gmock.h>

#include "IEComCtrlSink.h"
#include "VellocDlg.h"
#include "program_fixture.h"

namespace vl::test {
namespace {

using vl::iexplore::Json;

std::string upToZero(const std::string& s) { return s.substr(0, s.find('\0')); }

struct UploadCase {
  const char* name;
  const char* script;    // run in the form's page before it is sent
  bool pickFile = false; // the user picks the text file for input #picked
  bool whole = true;     // the record holds the whole body (up to a zero byte); else a part
};

void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.name; }

class UploadTest : public ProgramBrowserTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadTest, PostDataIsTheBodySentUpToItsFirstZeroByte) {
  const UploadCase& c = GetParam();
  const std::string picked = tempDir_ + "/notes.txt";
  writeFile(picked, "first line\nsecond \xC7\xD1\xB1\xDB line\n");
  server_->page("/form", "<html><body><form id=f method=post action='/upload' enctype='multipart/form-data'>"
                         "<input name=a value='before'><input type=file name=picked id=picked>"
                         "<input type=file name=made id=made><input name=z value='after'></form></body></html>");
  server_->page("/upload", "<html><body>thanks</body></html>");
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  typeUrl(server_->url("/form"));
  if (HasFatalFailure()) return;
  if (c.pickFile) {
    // As the file chooser hands the page the file the user picked.
    const auto doc = run_.command("DOM.getDocument", "{}");
    ASSERT_TRUE(doc);
    const Json root = Json::parse(*doc);
    const auto node = run_.command(
        "DOM.querySelector", Json{{"nodeId", root["root"]["nodeId"]}, {"selector", "#picked"}}.dump());
    ASSERT_TRUE(node);
    ASSERT_TRUE(run_.command("DOM.setFileInputFiles",
                             Json{{"files", {picked}}, {"nodeId", Json::parse(*node)["nodeId"]}}.dump()));
  }
  ASSERT_TRUE(run_.eval(c.script));
  const std::string before = run_.log();
  ASSERT_TRUE(run_.eval("document.getElementById('f').submit()"));
  ASSERT_TRUE(run_.settleAfter([&] { return run_.log() != before; }));

  const auto got = server_->requestsFor("/upload");
  ASSERT_EQ(got.size(), 1u);
  const std::string body = got[0].body;
  const std::string headers = "Content-Type: " + got[0].headers.at("content-type") + "\r\n";
  const auto entries = entriesOf(run_.log());
  ASSERT_EQ(entries.size(), 2u);
  const std::string recorded = entries[0].substr(entries[0].find("PostData:") + 9,
                                                 entries[0].find("\r\n Headers:") - entries[0].find("PostData:") - 9);
  if (c.whole) {
    EXPECT_EQ(entries[0], record(server_->url("/upload"), upToZero(body), headers));
  } else {
    // A part of the body sent, from its start, ending where a file's bytes are missing.
    EXPECT_EQ(body.substr(0, recorded.size()), recorded);
    EXPECT_LT(recorded.size(), upToZero(body).size());
    EXPECT_NE(recorded.find("name=\"a\"\r\n\r\nbefore"), std::string::npos) << recorded;
    EXPECT_EQ(entries[0], record(server_->url("/upload"), recorded, headers));
  }
  EXPECT_EQ(bytes(run_.sink()->m_strLastPostData), recorded);
  expectBalanced();
}

// A file the page makes itself (bytes that are no text, a zero among them).
const char kMadeFile[] =
    "var t = new DataTransfer(); t.items.add(new File([new Uint8Array([1, 127, 128, 255, 199, 209, 0, 65])],"
    " 'bytes.bin', {type: 'application/octet-stream'})); document.getElementById('made').files = t.files;";

INSTANTIATE_TEST_SUITE_P(
    Files, UploadTest,
    ::testing::Values(UploadCase{"APickedTextFile", "0", true, true},
                      UploadCase{"AFileThePageMade", kMadeFile, false, true},
                      UploadCase{"BothFiles", kMadeFile, true, true},
                      UploadCase{"NoFileChosen", "0", false, true},
                      // The page adds a file of its own as the form is sent: handed over with the rest.
                      UploadCase{"AFileAddedAsTheFormIsSent",
                                 "document.getElementById('f').addEventListener('formdata', function (e) {"
                                 " e.formData.append('extra', new File(['late'], 'late.txt')); });",
                                 true, true},
                      // The page keeps its formdata event from anything after its own handler:
                      // the navigation's own event still tells what was sent.
                      UploadCase{"AFormWhoseEventIsStopped",
                                 "document.getElementById('f').addEventListener('formdata', function (e) {"
                                 " e.stopImmediatePropagation(); });",
                                 true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vl::test
