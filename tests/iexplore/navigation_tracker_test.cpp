// The event model on event sequences shaped like Chromium's, including orders the browser
// produces only sometimes (a back/forward-cache restore, a stale stop, a reply before events).
#include "iexplore/navigation_tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vl::iexplore {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TrackerTest : public ::testing::Test {
 protected:
  TrackerTest() : t_([this](EngineEvent&& e) { lines_.push_back(describe(e)); }) { t_.setTopPage("T"); }

  static std::string describe(const EngineEvent& e) {
    const std::string ref = e.frame.isTopLevel() ? "top" : "f" + std::to_string(e.frame.id);
    switch (e.kind) {
      case EngineEvent::Kind::BeforeNavigate2:
        return "BN2 " + ref + " " + e.url + (e.hasPostData ? " post=" + e.postData : "") +
               (e.headers.empty() ? "" : " hdr=" + e.headers) +
               (e.targetFrameName.empty() ? "" : " target=" + e.targetFrameName);
      case EngineEvent::Kind::DocumentComplete: return "DC " + ref + " " + e.url;
      case EngineEvent::Kind::DownloadBegin: return "DB";
      case EngineEvent::Kind::DownloadEnd: return "DE";
      case EngineEvent::Kind::Quit: return "Quit";
      case EngineEvent::Kind::FrameGone: return "Gone " + ref;
    }
    return "?";
  }

  void ev(const std::string& method, Json params, const std::string& page = "T", const std::string& session = "S") {
    t_.onEvent(page, session, method, params);
  }
  void starts(const std::string& frame, const std::string& loader, const std::string& url,
              const std::string& type = "differentDocument", const std::string& page = "T") {
    ev("Page.frameStartedNavigating", {{"frameId", frame}, {"loaderId", loader}, {"url", url}, {"navigationType", type}},
       page);
  }
  void request(const std::string& frame, const std::string& loader, const std::string& url, Json extra = Json::object(),
               const std::string& page = "T") {
    Json req{{"url", url}, {"method", "GET"}, {"headers", {{"User-Agent", "UA"}, {"Upgrade-Insecure-Requests", "1"}}}};
    if (extra.is_object()) req.update(extra);
    ev("Network.requestWillBeSent", {{"frameId", frame}, {"loaderId", loader}, {"type", "Document"}, {"request", req}},
       page);
  }
  void commits(const std::string& frame, const std::string& loader, const std::string& url,
               const std::optional<std::string>& name = std::nullopt, const std::string& parent = "",
               const std::string& page = "T") {
    Json f{{"id", frame}, {"loaderId", loader}, {"url", url}};
    if (name) f["name"] = *name;
    if (!parent.empty()) f["parentId"] = parent;
    ev("Page.frameNavigated", {{"frame", f}, {"type", "Navigation"}}, page);
  }
  void loads(const std::string& frame, const std::string& loader, const std::string& page = "T") {
    ev("Page.lifecycleEvent", {{"frameId", frame}, {"loaderId", loader}, {"name", "load"}}, page);
  }
  void startsLoading(const std::string& frame, const std::string& page = "T") {
    ev("Page.frameStartedLoading", {{"frameId", frame}}, page);
  }
  void stopsLoading(const std::string& frame, const std::string& page = "T") {
    ev("Page.frameStoppedLoading", {{"frameId", frame}}, page);
  }
  void attaches(const std::string& frame, const std::string& parent, const std::string& page = "T") {
    ev("Page.frameAttached", {{"frameId", frame}, {"parentFrameId", parent}}, page);
  }
  // A whole top-level page load of the usual shape.
  void topLoad(const std::string& loader, const std::string& url) {
    starts("T", loader, url);
    startsLoading("T");
    request("T", loader, url);
    commits("T", loader, url);
    loads("T", loader);
    stopsLoading("T");
  }
  std::vector<std::string> take() { return std::exchange(lines_, {}); }

  NavigationTracker t_;
  std::vector<std::string> lines_;
};

TEST_F(TrackerTest, TopLevelNavigationHoldsDownloadBeginForItsAnnouncement) {
  starts("T", "L1", "http://a/");
  startsLoading("T");  // before the request that carries the post data
  EXPECT_THAT(lines_, IsEmpty());
  request("T", "L1", "http://a/",
          {{"method", "POST"}, {"hasPostData", true}, {"postDataEntries", {{{"bytes", "cT0x"}}, {{"bytes", "JjI="}}}},
           {"headers", {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", "http://a"}}}});
  EXPECT_THAT(take(), ElementsAre("BN2 top http://a/ post=q=1&2 hdr=Content-Type: application/x-www-form-urlencoded\r\n",
                                  "DB"));
  commits("T", "L1", "http://a/");
  loads("T", "L1");
  EXPECT_THAT(lines_, IsEmpty());  // the top-level page completes after its download ends
  stopsLoading("T");
  EXPECT_THAT(take(), ElementsAre("DE", "DC top http://a/"));
  EXPECT_EQ(t_.openNavigations(), 0u);
}

TEST_F(TrackerTest, RedirectKeepsTheFirstRequest) {
  starts("T", "L1", "http://a/old");
  startsLoading("T");
  request("T", "L1", "http://a/old");
  ev("Network.requestWillBeSent", {{"frameId", "T"}, {"loaderId", "L1"}, {"type", "Document"},
                                   {"redirectResponse", {{"status", 302}}},
                                   {"request", {{"url", "http://a/new"}, {"headers", {{"X-Extra", "1"}}}}}});
  commits("T", "L1", "http://a/new");
  stopsLoading("T");
  EXPECT_THAT(take(), ElementsAre("BN2 top http://a/old", "DB", "DE", "DC top http://a/new"));
}

TEST_F(TrackerTest, ClientNavigationIsAnnouncedOnceAndAdopted) {
  stopsLoading("T");  // the first page's own load, ending late: nothing to do with ours
  const auto serial = t_.clientNavigate("file:///tmp/start.htm");
  EXPECT_THAT(take(), ElementsAre("BN2 top file:///tmp/start.htm", "DB"));
  stopsLoading("T");  // still the old document's: ignored until ours starts
  EXPECT_THAT(lines_, IsEmpty());
  starts("T", "L9", "file:///tmp/start.htm");
  startsLoading("T");
  request("T", "L9", "file:///tmp/start.htm");
  t_.clientNavigateReply(serial, CdpReply{true, {{"frameId", "T"}, {"loaderId", "L9"}}, ""});
  commits("T", "L9", "file:///tmp/start.htm");
  loads("T", "L9");
  EXPECT_THAT(lines_, IsEmpty());
  stopsLoading("T");
  EXPECT_THAT(take(), ElementsAre("DE", "DC top file:///tmp/start.htm"));
}

TEST_F(TrackerTest, ClientNavigationEndsWhenTheBrowserRefusesIt) {
  for (const CdpReply& reply : {CdpReply{false, {}, "Invalid parameters"},
                                CdpReply{true, {{"frameId", "T"}, {"errorText", "net::ERR_INVALID_URL"}}, ""},
                                CdpReply{true, {{"frameId", "T"}}, ""}}) {
    const auto serial = t_.clientNavigate("bad:");
    t_.clientNavigateReply(serial, reply);
    EXPECT_THAT(take(), ElementsAre("BN2 top bad:", "DB", "DE", "DC top bad:"));
    t_.clientNavigateReply(serial, reply);  // once only
    EXPECT_THAT(lines_, IsEmpty());
  }
}

TEST_F(TrackerTest, ClientNavigationsInQuickSuccession) {
  const auto first = t_.clientNavigate("http://a/1");
  t_.clientNavigate("http://a/2");
  EXPECT_THAT(take(), ElementsAre("BN2 top http://a/1", "DB", "DE", "DC top http://a/1", "BN2 top http://a/2", "DB"));
  // The browser starts both in turn; the first is over for us already.
  starts("T", "L1", "http://a/1");
  startsLoading("T");
  request("T", "L1", "http://a/1");
  starts("T", "L2", "http://a/2");
  startsLoading("T");
  t_.clientNavigateReply(first, CdpReply{true, {{"loaderId", "L1"}, {"errorText", "net::ERR_ABORTED"}}, ""});
  request("T", "L2", "http://a/2");
  commits("T", "L2", "http://a/2");
  EXPECT_THAT(lines_, IsEmpty());
  stopsLoading("T");
  EXPECT_THAT(take(), ElementsAre("DE", "DC top http://a/2"));
}

TEST_F(TrackerTest, ClientNavigationWithinTheDocument) {
  t_.clientNavigate("http://a/#x");
  take();
  ev("Page.navigatedWithinDocument", {{"frameId", "T"}, {"url", "http://a/#x"}, {"navigationType", "fragment"}});
  EXPECT_THAT(take(), ElementsAre("DE", "DC top http://a/#x"));
}

TEST_F(TrackerTest, BackForwardCacheRestoreStopsBeforeItCommits) {
  starts("T", "L5", "http://a/one", "historyDifferentDocument");
  startsLoading("T");
  stopsLoading("T");
  commits("T", "L1", "http://a/one");  // the cached document's own loader
  EXPECT_THAT(take(), ElementsAre("BN2 top http://a/one", "DB", "DE", "DC top http://a/one"));
}

TEST_F(TrackerTest, ReloadRaisesTheDownloadOnlyAndSilencesItsFrames) {
  topLoad("L1", "http://a/");
  attaches("F1", "T");
  starts("F1", "LF1", "http://a/child");
  commits("F1", "LF1", "http://a/child", "kid", "T");
  loads("F1", "LF1");
  take();

  starts("T", "L2", "http://a/", "reload");
  startsLoading("T");
  EXPECT_THAT(take(), ElementsAre("DB"));
  request("T", "L2", "http://a/");
  commits("T", "L2", "http://a/");
  EXPECT_THAT(take(), ElementsAre("Gone f1"));  // the old document's frame, gone unannounced
  attaches("F2", "T");
  starts("F2", "LF2", "http://a/child");
  request("F2", "LF2", "http://a/child");
  commits("F2", "LF2", "http://a/child", "kid", "T");
  loads("F2", "LF2");
  loads("T", "L2");
  stopsLoading("T");
  EXPECT_THAT(take(), ElementsAre("DE"));

  // Once the reload is over, that frame's navigations are announced again.
  starts("F2", "LF3", "http://a/other");
  request("F2", "LF3", "http://a/other");
  loads("F2", "LF3");
  EXPECT_THAT(take(), ElementsAre("BN2 f2 http://a/other target=kid", "DC f2 http://a/other"));
}

TEST_F(TrackerTest, NewFrameIsAnnouncedWhenItsNameIsKnown) {
  topLoad("L1", "http://a/");
  take();
  attaches("F1", "T");
  starts("F1", "LF1", "http://b/child");
  request("F1", "LF1", "http://b/child", {{"headers", {{"Referer", "http://a/"}, {"X-Custom", "y"}}}});
  EXPECT_THAT(lines_, IsEmpty());
  // The commit comes in the cross-site frame's own session.
  t_.onEvent("T", "S2", "Page.frameNavigated",
             {{"frame", {{"id", "F1"}, {"loaderId", "LF1"}, {"url", "http://b/child"}, {"name", "side"}, {"parentId", "T"}}}});
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://b/child hdr=X-Custom: y\r\n target=side"));
  ev("Page.frameDetached", {{"frameId", "F1"}, {"reason", "swap"}});  // moved to its process
  t_.onEvent("T", "S2", "Page.lifecycleEvent", {{"frameId", "F1"}, {"loaderId", "LF1"}, {"name", "load"}});
  EXPECT_THAT(take(), ElementsAre("DC f1 http://b/child"));
  // Its next navigation uses the name already known, at its request.
  starts("F1", "LF2", "http://b/next");
  request("F1", "LF2", "http://b/next");
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://b/next target=side"));
  ev("Page.frameDetached", {{"frameId", "F1"}, {"reason", "remove"}});
  EXPECT_THAT(take(), ElementsAre("DC f1 http://b/next", "Gone f1"));
}

TEST_F(TrackerTest, BlankFrameHasOnlyACommit) {
  topLoad("L1", "http://a/");
  take();
  attaches("F1", "T");
  commits("F1", "LB", "about:blank", "empty", "T");
  startsLoading("F1");
  loads("F1", "LB");
  stopsLoading("F1");
  commits("F1", "LB", "about:blank", "empty", "T");  // told again: the same document
  EXPECT_THAT(take(), ElementsAre("BN2 f1 about:blank target=empty", "DC f1 about:blank"));
}

TEST_F(TrackerTest, EveryEndOfAFrameNavigationCompletesIt) {
  topLoad("L1", "http://a/");
  attaches("F1", "T");
  commits("F1", "L0", "about:blank", "x", "T");
  loads("F1", "L0");
  take();
  // Replaced, then stopped (an error page loads nothing: it stops).
  starts("F1", "L2", "http://a/slow");
  request("F1", "L2", "http://a/slow");
  starts("F1", "L3", "http://a/fast");
  request("F1", "L3", "http://a/fast");
  stopsLoading("F1");
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://a/slow target=x", "DC f1 http://a/slow",
                                  "BN2 f1 http://a/fast target=x", "DC f1 http://a/fast"));
  // Gone with its document when the page commits a new one.
  starts("F1", "L4", "http://a/again");
  request("F1", "L4", "http://a/again");
  starts("T", "L5", "http://a/next");
  startsLoading("T");
  request("T", "L5", "http://a/next");
  commits("T", "L5", "http://a/next");
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://a/again target=x", "BN2 top http://a/next", "DB",
                                  "DC f1 http://a/again", "Gone f1"));
}

TEST_F(TrackerTest, WindowsThePageOpensTakeTheirNameFromTheOpening) {
  topLoad("L1", "http://a/");
  take();
  ev("Page.windowOpen", {{"url", "http://a/blocked"}, {"windowName", "never"}});  // a blocked popup
  ev("Page.windowOpen", {{"url", "http://a/pop"}, {"windowName", "_blank"}});
  t_.addPopup("P");
  starts("P", "LP", "http://a/pop", "differentDocument", "P");
  startsLoading("P", "P");
  request("P", "LP", "http://a/pop", {}, "P");
  commits("P", "LP", "http://a/pop", "", "", "P");
  loads("P", "LP", "P");
  stopsLoading("P", "P");
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://a/pop target=_blank", "DC f1 http://a/pop"));
  starts("P", "LQ", "http://a/pop2", "differentDocument", "P");
  request("P", "LQ", "http://a/pop2", {}, "P");
  t_.pageGone("P");  // closed mid-load
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://a/pop2 target=_blank", "DC f1 http://a/pop2", "Gone f1"));
}

TEST_F(TrackerTest, FragmentNavigationCompletesAtOnceAndHistoryApiIsNone) {
  topLoad("L1", "http://a/");
  take();
  startsLoading("T");
  ev("Page.navigatedWithinDocument", {{"frameId", "T"}, {"url", "http://a/#x"}, {"navigationType", "fragment"}});
  stopsLoading("T");
  startsLoading("T");
  ev("Page.navigatedWithinDocument", {{"frameId", "T"}, {"url", "http://a/p"}, {"navigationType", "historyApi"}});
  stopsLoading("T");
  EXPECT_THAT(take(), ElementsAre("BN2 top http://a/#x", "DC top http://a/#x"));
}

TEST_F(TrackerTest, BrowserEndClosesEverythingThenQuits) {
  starts("T", "L1", "http://a/");
  startsLoading("T");
  request("T", "L1", "http://a/");
  attaches("F1", "T");
  commits("F1", "LB", "about:blank", "x", "T");
  t_.browserGone();
  t_.browserGone();
  EXPECT_THAT(take(), ElementsAre("BN2 top http://a/", "DB", "BN2 f1 about:blank target=x", "DC f1 about:blank", "DE",
                                  "DC top http://a/", "Quit"));
  topLoad("L2", "http://a/2");
  EXPECT_EQ(t_.clientNavigate("http://a/3"), 0u);
  EXPECT_THAT(lines_, IsEmpty());
}

TEST_F(TrackerTest, CrashedRendererEndsItsNavigations) {
  starts("T", "L1", "http://a/");
  startsLoading("T");
  request("T", "L1", "http://a/");
  t_.sessionCrashed("S");
  EXPECT_THAT(take(), ElementsAre("BN2 top http://a/", "DB", "DE", "DC top http://a/"));
}

TEST(TrackerHeaders, OnlyWhatThePageAddedBeyondTheBrowsersOwn) {
  struct Case {
    Json headers;
    std::string expected;
  } cases[] = {
      {Json::object(), ""},
      {{{"User-Agent", "UA"}, {"Accept", "*/*"}, {"Referer", "http://a/"}, {"Origin", "http://a"},
        {"Upgrade-Insecure-Requests", "1"}, {"sec-ch-ua", "x"}, {"Sec-Fetch-Mode", "navigate"}, {"Cookie", "c=1"}},
       ""},
      {{{"Content-Type", "multipart/form-data; boundary=--x"}, {"Origin", "http://a"}},
       "Content-Type: multipart/form-data; boundary=--x\r\n"},
      {{{"X-Requested-By", "tool"}, {"content-type", "text/plain"}, {"accept-language", "ko"}},
       "X-Requested-By: tool\r\ncontent-type: text/plain\r\n"},
      {{{"X-Number", 5}, {"X-Text", "\xED\x95\x9C"}}, "X-Text: \xED\x95\x9C\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(NavigationTracker::extraHeaders(c.headers), c.expected) << c.headers.dump();
}

TEST(TrackerPostData, ExactBytesFromTheEntries) {
  struct Case {
    Json request;
    std::string expected;
  } cases[] = {
      {{{"postDataEntries", {{{"bytes", "AAEC/w=="}}}}}, std::string("\x00\x01\x02\xFF", 4)},
      {{{"postDataEntries", {{{"bytes", "YQ"}}, {{"bytes", "!!"}}, Json::object(), {{"bytes", "Yg=="}}}}}, "ab"},
      {{{"postData", "q=1"}}, "q=1"},
      {{{"postDataEntries", Json::array()}, {"postData", "ignored"}}, ""},
      {Json::object(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NavigationTracker::postDataBytes(c.request), c.expected) << c.request.dump();
}

}  // namespace
}  // namespace vl::iexplore
