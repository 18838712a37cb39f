// What the page's worlds hand over of a form's files, and which navigation it is tied to.
#include "iexplore_chromium/upload_capture.h"

#include <gtest/gtest.h>

namespace vl::iexplore {
namespace {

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
