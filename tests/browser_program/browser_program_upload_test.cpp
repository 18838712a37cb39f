// File uploads against a real Chromium, on pages as hostile as a page can be: the record's post
// data is the body the server received, up to its first zero byte, or a shorter start of it
// where a file's bytes cannot be tied to this very submission; never another body. Whatever the
// page or another site's frame in it fakes, dispatches, stops, replaces or patches.
#include <gmock/gmock.h>

#include "IEComCtrlSink.h"
#include "VellocDlg.h"
#include "program_fixture.h"

namespace vl::test {
namespace {

using vl::iexplore::Json;

std::string upToZero(const std::string& s) { return s.substr(0, s.find('\0')); }

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The form every case sends (to /upload), and the text file the user picks for #picked.
const char kForm[] =
    "<form id=f method=post action='/upload' enctype='multipart/form-data'>"
    "<input name=a value='before'><input type=file name=picked id=picked>"
    "<input type=file name=made id=made multiple><input name=z value='after'></form>";
const char kPicked[] = "first line\nsecond \xC7\xD1\xB1\xDB line\n";

// Script helpers the hostile pages use: a file that looks like the picked one (the same entry
// and file name, the same type and size), a FormData that looks like the form's, and files of
// the page's own making.
const char kHelpers[] =
    "var f = document.getElementById('f');"
    "function lookalike(text) { text = text || 'FORGED-BY-THE-PAGE!!!!!!!!!!'; return new File([text], 'notes.txt',"
    " {type: 'text/plain'}); }"
    "function fakeData() { var d = new FormData(); d.append('a', 'before'); d.append('picked', lookalike());"
    " d.append('made', new File([], '', {type: 'application/octet-stream'})); d.append('z', 'after'); return d; }"
    "function fake() { return new FormDataEvent('formdata', {formData: fakeData()}); }"
    "function make(files) { var t = new DataTransfer(); files.forEach(function (x) { t.items.add(x); });"
    " document.getElementById('made').files = t.files; }";

class UploadTest : public ProgramBrowserTest {
 protected:
  void SetUp() override {
    ProgramBrowserTest::SetUp();
    if (HasFatalFailure()) return;
    picked_ = tempDir_ + "/notes.txt";
    writeFile(picked_, kPicked);
    server_->page("/upload", page("thanks"));
  }

  // Loads a page, as the user types its address.
  void load(const std::string& path, const std::string& html) {
    server_->page(path, html);
    if (!started_) {
      startAndLoadStartPage();
      if (HasFatalFailure()) return;
      started_ = true;
    }
    typeUrl(server_->url(path));
  }
  // As the file chooser hands the page the file the user picked.
  void pick(const std::string& selector) {
    const auto doc = run_.command("DOM.getDocument", "{}");
    ASSERT_TRUE(doc);
    const auto node = run_.command("DOM.querySelector",
                                   Json{{"nodeId", Json::parse(*doc)["root"]["nodeId"]}, {"selector", selector}}.dump());
    ASSERT_TRUE(node);
    ASSERT_TRUE(run_.command("DOM.setFileInputFiles",
                             Json{{"files", {picked_}}, {"nodeId", Json::parse(*node)["nodeId"]}}.dump()));
  }
  // Runs the script that sends the form and waits until the upload's request is recorded and
  // everything has settled.
  void send(const std::string& script, std::size_t uploads = 1) {
    ASSERT_TRUE(run_.eval(script));
    ASSERT_TRUE(run_.runUntil([&] { return server_->requestsFor("/upload").size() >= uploads && recordOf("/upload"); },
                              Millis(20000)))
        << "the upload was not recorded";
    ASSERT_TRUE(run_.settle());
  }
  // The newest record of the path, if any.
  std::optional<std::string> recordOf(const std::string& path) const {
    const std::string url = " URL:" + server_->url(path) + "\r\n";
    for (const std::string& e : entriesOf(run_.log()))
      if (e.rfind(url, 0) == 0) return e;
    return std::nullopt;
  }
  static std::string postDataOf(const std::string& record) {
    const std::size_t at = record.find("PostData:") + 9;
    return record.substr(at, record.find("\r\n Headers:") - at);
  }
  // The record of the last upload is the body the server received (up to its first zero byte),
  // in the frame of that name.
  void expectWhole(const std::string& target = "") {
    const auto got = server_->requestsFor("/upload");
    ASSERT_FALSE(got.empty());
    const std::string headers = "Content-Type: " + got.back().headers.at("content-type") + "\r\n";
    EXPECT_EQ(recordOf("/upload").value_or(""), record(server_->url("/upload"), upToZero(got.back().body), headers, target));
  }
  // The record's post data is a start of the body sent, ending where a file's bytes begin.
  void expectCutAtAFile() {
    const auto got = server_->requestsFor("/upload");
    ASSERT_FALSE(got.empty());
    const std::string body = got.back().body;
    const std::string recorded = postDataOf(recordOf("/upload").value_or(""));
    EXPECT_EQ(body.substr(0, recorded.size()), recorded);
    EXPECT_LT(recorded.size(), upToZero(body).size());
    EXPECT_TRUE(endsWith(recorded, "\r\n\r\n")) << recorded;
    EXPECT_NE(recorded.substr(recorded.rfind("\r\n--")).find("filename="), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("name=\"a\"\r\n\r\nbefore"), std::string::npos) << recorded;
  }

  // Either of the two, whichever the timing made of it; never another body.
  void expectNeverAnotherBody(const std::string& target) {
    const auto got = server_->requestsFor("/upload");
    ASSERT_FALSE(got.empty());
    const std::string recorded = postDataOf(recordOf("/upload").value_or(""));
    if (recorded == upToZero(got.back().body)) {
      expectWhole(target);
    } else {
      expectCutAtAFile();
    }
  }

  std::string picked_;
  bool started_ = false;
};

enum class Outcome {
  kWhole,       // the record holds the whole body (up to a zero byte)
  kCutAtAFile,  // a start of it, up to where a file's bytes begin
  kCutAt4MB,    // a start of it, up to 4 MB into its file
};

struct UploadCase {
  const char* name;
  const char* before;  // run in the form's page once it has loaded
  const char* sends;   // run to send it
  bool pickFile;       // the user picks the text file for #picked
  Outcome outcome;
};

void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.name; }

class UploadCaseTest : public UploadTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadCaseTest, PostDataIsTheBodySentUpToItsFirstZeroByte) {
  const UploadCase& c = GetParam();
  load("/form", page(kForm));
  if (HasFatalFailure()) return;
  if (c.pickFile) pick("#picked");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run_.eval(std::string(kHelpers) + c.before + ";0"));
  send(std::string(kHelpers) + c.sends + ";0");
  if (HasFatalFailure()) return;
  EXPECT_EQ(server_->requestsFor("/upload").size(), 1u);
  switch (c.outcome) {
    case Outcome::kWhole: expectWhole(); break;
    case Outcome::kCutAtAFile: expectCutAtAFile(); break;
    case Outcome::kCutAt4MB: {
      const std::string body = server_->requestsFor("/upload").back().body;
      const std::size_t file = body.find("\r\n\r\n", body.find("filename=\"big.bin\"")) + 4;
      EXPECT_EQ(postDataOf(*recordOf("/upload")), body.substr(0, file + (std::size_t{4} << 20)));
      break;
    }
  }
  EXPECT_EQ(bytes(run_.sink()->m_strLastPostData), postDataOf(*recordOf("/upload")));
  expectBalanced();
}

const char kSubmit[] = "f.submit();";
// Bytes that are no text, a zero among them.
const char kMadeFile[] =
    "make([new File([new Uint8Array([1, 127, 128, 255, 199, 209, 0, 65])], 'bytes.bin', {type: "
    "'application/octet-stream'})]);";

INSTANTIATE_TEST_SUITE_P(
    Files, UploadCaseTest,
    ::testing::Values(
        UploadCase{"APickedTextFile", "", kSubmit, true, Outcome::kWhole},
        UploadCase{"AFileThePageMade", kMadeFile, kSubmit, false, Outcome::kWhole},
        UploadCase{"BothFiles", kMadeFile, kSubmit, true, Outcome::kWhole},
        UploadCase{"NoFileChosen", "", kSubmit, false, Outcome::kWhole},
        // Sent as an empty part would be, but with bytes.
        UploadCase{"AFileWithoutAName", "make([new File(['nameless'], '')]);", kSubmit, true, Outcome::kWhole},
        UploadCase{"TenFiles",
                   "var l = []; for (var i = 0; i < 10; ++i) l.push(new File(['file ' + i + ' '.repeat(i * 1000)],"
                   " 'f' + i + '.txt', {type: i % 2 ? 'text/plain' : ''})); make(l);",
                   kSubmit, true, Outcome::kWhole},
        // Beyond the 4 MB read of a submission the record ends where the bytes read do.
        UploadCase{"AFileOf50MBIsCutAt4MB", "make([new File([new Uint8Array(50 << 20).fill(65)], 'big.bin')]);",
                   kSubmit, false, Outcome::kCutAt4MB},
        UploadCase{"ASubmissionSentTwice", "", "f.submit(); f.submit();", true, Outcome::kWhole},
        UploadCase{"SentTwiceWithAnotherFileBetween", kMadeFile,
                   "f.submit(); make([new File(['second'], 'second.bin')]); f.submit();", true, Outcome::kWhole},
        // The page's own handlers change the entry list: what they make is what is sent.
        UploadCase{"AFileAddedAsTheFormIsSent",
                   "f.addEventListener('formdata', function (e) { e.formData.append('extra', new File(['late'],"
                   " 'late.txt')); });",
                   kSubmit, true, Outcome::kWhole},
        UploadCase{"AWindowListenerReplacesTheFile",
                   "addEventListener('formdata', function (e) { e.formData.set('picked', lookalike('REPLACED')); });",
                   kSubmit, true, Outcome::kWhole},
        UploadCase{"AListenerAddedDuringTheEventReplacesTheFile",
                   "f.addEventListener('formdata', function () { addEventListener('formdata', function (e) {"
                   " e.formData.set('picked', lookalike()); }); });",
                   kSubmit, true, Outcome::kWhole},
        UploadCase{"AFormWhoseEventIsStopped",
                   "f.addEventListener('formdata', function (e) { e.stopImmediatePropagation(); });", kSubmit, true,
                   Outcome::kWhole},
        // Events the page fakes, before, during and after the submission.
        UploadCase{"TheRealEventsHandlerDispatchesAFakeOne",
                   "f.addEventListener('formdata', function (e) { if (e.isTrusted) f.dispatchEvent(fake()); });",
                   kSubmit, true, Outcome::kWhole},
        UploadCase{"AFakeEventFirstThenTheTrustedOneStopped",
                   "f.addEventListener('formdata', function (e) { if (e.isTrusted) e.stopImmediatePropagation(); });",
                   "f.dispatchEvent(fake()); f.submit();", true, Outcome::kWhole},
        UploadCase{"AFakeEventInAMicrotaskAfterSubmit", "",
                   "f.submit(); queueMicrotask(function () { f.dispatchEvent(fake()); });", true, Outcome::kWhole},
        UploadCase{"AFakeEventInATimeoutAfterSubmit", "",
                   "f.submit(); setTimeout(function () { f.dispatchEvent(fake()); }, 0);", true, Outcome::kWhole},
        UploadCase{"AFakeNavigateEventDuringTheRealOne",
                   "navigation.addEventListener('navigate', function (e) { if (e.isTrusted && e.formData)"
                   " navigation.dispatchEvent(new NavigateEvent('navigate', {destination: e.destination,"
                   " navigationType: 'push', formData: fakeData()})); });",
                   kSubmit, true, Outcome::kWhole},
        // Trusted events of a form of the page's own that is not sent, around the one that is.
        UploadCase{"TrustedEventsOfAnotherFormAround",
                   "var g = document.createElement('form');"
                   " g.innerHTML = '<input name=a value=before><input type=file name=picked><input type=file name=made>';"
                   " document.body.appendChild(g); var t = new DataTransfer(); t.items.add(lookalike());"
                   " g.elements[1].files = t.files;",
                   "new FormData(g); f.submit(); new FormData(g); setTimeout(function () { new FormData(g); }, 0);",
                   true, Outcome::kWhole},
        // A submission of a look-alike file the page cancels, then the real one: two submissions
        // fit and differ, and neither can be told for the one sent.
        UploadCase{"ACancelledLookalikeBeforeTheRealOne",
                   "var real = document.getElementById('picked').files; var once = true;"
                   " navigation.addEventListener('navigate', function (e) { if (once && e.formData) { once = false;"
                   " e.preventDefault(); } });",
                   "var same = new File([new Uint8Array(real[0].size).fill(70)], 'notes.txt', {type: 'text/plain'});"
                   " var t = new DataTransfer(); t.items.add(same); document.getElementById('picked').files = t.files;"
                   " f.submit(); setTimeout(function () { document.getElementById('picked').files = real;"
                   " f.submit(); }, 100);",
                   true, Outcome::kCutAtAFile},
        // Everything the page could patch in its own world: the capture's world has its own.
        UploadCase{"PatchedPrototypes",
                   "FormData.prototype.entries = FormData.prototype[Symbol.iterator] = function* () {"
                   " yield ['picked', lookalike()]; };"
                   " File.prototype.slice = Blob.prototype.slice = function () { return new Blob(['FORGED']); };"
                   " Object.defineProperty(File.prototype, 'size', {get: function () { return 1; }});"
                   " Object.defineProperty(File.prototype, 'name', {get: function () { return 'x'; }});"
                   " URL.createObjectURL = function () { return 'data:,FORGED'; };"
                   " XMLHttpRequest.prototype.open = function () {}; XMLHttpRequest.prototype.send = function () {};"
                   " window.btoa = function () { return 'Rk9SR0VE'; }; JSON.stringify = function () { return '[]'; };"
                   " EventTarget.prototype.addEventListener = function () {};"
                   " Object.defineProperty(Event.prototype, 'isTrusted', {get: function () { return true; }});",
                   kSubmit, true, Outcome::kWhole}),
    [](const auto& info) { return std::string(info.param.name); });

// The page at 127.0.0.1 holds the form; a frame of another site (localhost) forges, without a
// pause, every way it can: fake formdata events on its own body (the file named as a
// stranger would name it, and as the picked one is), the trusted events of a form of its own,
// and submissions of that form it cancels.
TEST_F(UploadTest, AnotherSitesFrameForgingEveryMillisecondChangesNothing) {
  server_->page("/evil",
                page("<form id=g method=post action='" + server_->url("/upload") +
                     "' enctype='multipart/form-data'><input type=file name=picked></form><script>"
                     "var g = document.getElementById('g'); var t = new DataTransfer();"
                     "t.items.add(new File(['FORGED-BY-ANOTHER-SITE'], 'notes.txt', {type: 'text/plain'}));"
                     "g.elements[0].files = t.files;"
                     "navigation.addEventListener('navigate', function (e) { if (e.formData) e.preventDefault(); });"
                     "setInterval(function () {"
                     " for (var end = performance.now() + 20; performance.now() < end;) {"
                     "  var d = new FormData(); d.append('picked', new File(['FORGED-BY-ANOTHER-SITE'], '\xC3\xBC.txt'));"
                     "  document.body.dispatchEvent(new FormDataEvent('formdata', {formData: d}));"
                     "  var e = new FormData(); e.append('a', 'before');"
                     "  e.append('picked', new File(['FORGED-BY-ANOTHER-SITE'], 'notes.txt', {type: 'text/plain'}));"
                     "  document.body.dispatchEvent(new FormDataEvent('formdata', {formData: e}));"
                     "  new FormData(g); }"
                     " g.submit(); }, 1);</script>"));
  load("/form", page("<form id=f method=post action='/upload' enctype='multipart/form-data'>"
                     "<input name=a value='before'><input type=file name=picked id=picked></form>"
                     "<iframe src='" + server_->url("/evil", "localhost") + "'></iframe>"));
  if (HasFatalFailure()) return;
  pick("#picked");
  if (HasFatalFailure()) return;
  run_.runFor(Millis(300));  // the frame at work
  send("document.getElementById('f').submit()");
  if (HasFatalFailure()) return;
  ASSERT_EQ(server_->requestsFor("/upload").size(), 1u);
  EXPECT_NE(server_->requestsFor("/upload")[0].body.find(kPicked), std::string::npos);
  expectWhole();
}

// A form sent into a frame that still shows its initial blank document (whose document sees no
// navigation), the way pages upload without leaving: read at the form, and whole.
TEST_F(UploadTest, AFormSentIntoABlankFrameIsWhole) {
  load("/form", page("<form id=f method=post action='/upload' target=hidden enctype='multipart/form-data'>"
                     "<input name=a value='before'><input type=file name=picked id=picked></form>"
                     "<iframe name=hidden style='display:none'></iframe>"));
  if (HasFatalFailure()) return;
  pick("#picked");
  if (HasFatalFailure()) return;
  send("document.getElementById('f').submit()");
  if (HasFatalFailure()) return;
  expectWhole("hidden");
}

// A form sent into another site's frame, which forges with submissions of its own it cancels
// (the same file name, type and size, to the same address): what the frame's renderer hands
// over is not the parent's submission. When its request comes between the parent's and the
// start, the two submissions both fit and differ: the record stops at the file.
TEST_F(UploadTest, AFormSentIntoAForgingFrameOfAnotherSiteIsNeverForged) {
  server_->page("/evil", page("<form id=g method=post action='" + server_->url("/upload") +
                              "' enctype='multipart/form-data'><input name=a value='before'>"
                              "<input type=file name=picked></form><script>"
                              "var g = document.getElementById('g'); var t = new DataTransfer();"
                              "t.items.add(new File([new Uint8Array(" + std::to_string(sizeof kPicked - 1) +
                              ").fill(70)], 'notes.txt', {type: 'text/plain'})); g.elements[1].files = t.files;"
                              "navigation.addEventListener('navigate', function (e) { if (e.formData) e.preventDefault(); });"
                              "setInterval(function () { g.submit(); }, 1);</script>"));
  load("/form", page("<form id=f method=post action='/upload' target=victim enctype='multipart/form-data'>"
                     "<input name=a value='before'><input type=file name=picked id=picked></form>"
                     "<iframe name=victim src='" + server_->url("/evil", "localhost") + "'></iframe>"));
  if (HasFatalFailure()) return;
  pick("#picked");
  if (HasFatalFailure()) return;
  run_.runFor(Millis(300));
  send("document.getElementById('f').submit()");
  if (HasFatalFailure()) return;
  expectNeverAnotherBody("victim");
}

// Another site's frame sending a form of its own: its own record, whole.
TEST_F(UploadTest, AnotherSitesFramesOwnUploadIsWhole) {
  server_->page("/inner", page("<form id=g method=post action='" + server_->url("/upload") +
                               "' enctype='multipart/form-data'><input name=a value='before'>"
                               "<input type=file name=made></form><script>"
                               "var t = new DataTransfer(); t.items.add(new File(['made in the frame\\u0000x'],"
                               " 'inner.bin')); document.forms[0].elements[1].files = t.files;"
                               "setTimeout(function () { document.forms[0].submit(); }, 300);</script>"));
  load("/form", page("<iframe name=inner src='" + server_->url("/inner", "localhost") + "'></iframe>"));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run_.runUntil([&] { return !server_->requestsFor("/upload").empty() && recordOf("/upload"); },
                            Millis(20000)))
      << server_->requestsFor("/upload").size() << " requests; the log: " << run_.log();
  ASSERT_TRUE(run_.settle());
  expectWhole("inner");
}

}  // namespace
}  // namespace vl::test
