// The event model on event sequences shaped like Chromium's, including orders the browser
// produces only sometimes (a back/forward-cache restore, a stale stop, a reply before events).
#include "iexplore_chromium/navigation_tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "event_lines.h"

namespace vl::iexplore {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TrackerTest : public ::testing::Test {
 protected:
  TrackerTest()
      : t_([this](EngineEvent&& e) { lines_.push_back(vl::test::eventLine(e)); },
           [this](const std::string& session, std::string_view method, Json params, CdpDispatch::ReplyHandler h) {
             sent_.push_back(Sent{session, std::string(method), std::move(params), std::move(h)});
           },
           [this] { return now_; }) {
    t_.setTopPage("T");
  }

  // What the tracker asked of the browser, not answered yet.
  struct Sent {
    std::string session;
    std::string method;
    Json params;
    CdpDispatch::ReplyHandler onReply;
  };
  std::vector<std::string> asked(const std::string& method) const {
    std::vector<std::string> out;
    for (const Sent& s : sent_)
      if (s.method == method) out.push_back(s.session);
    return out;
  }
  // Answers the oldest request of `method` (to `session`, or to any).
  void answer(const std::string& method, const CdpReply& reply, const std::string& session = {}) {
    auto it = std::find_if(sent_.begin(), sent_.end(), [&](const Sent& s) {
      return s.method == method && (session.empty() || s.session == session);
    });
    ASSERT_NE(it, sent_.end()) << "nothing asked: " << method;
    Sent s = std::move(*it);
    sent_.erase(it);
    s.onReply(reply);
  }
  // Answers the oldest getFrameTree of the page's session with these frames' names.
  void answerTree(std::vector<std::pair<std::string, std::string>> frames) {
    Json children = Json::array();
    for (const auto& [id, name] : frames) children.push_back({{"frame", {{"id", id}, {"name", name}}}});
    answer("Page.getFrameTree", CdpReply{true, {{"frameTree", {{"frame", {{"id", "T"}}}, {"childFrames", children}}}}, ""},
           "S");
  }

  // Answers every check of a frame's name asked so far, and those the answers lead to: the
  // frame elements of a document have the ids `ownerIds` gives (by frame; none by default),
  // those of `namedOwners` with a name attribute too, and a frame read for its own name has
  // the window.name `windowNames` gives (empty by default). What is asked of the documents of
  // `silent` frames is left unanswered.
  void answerChecks(const std::map<std::string, std::string>& ownerIds = {},
                    const std::map<std::string, std::string>& windowNames = {},
                    const std::set<std::string>& namedOwners = {}, const std::set<std::string>& silent = {}) {
    for (;;) {
      auto it = std::find_if(sent_.begin(), sent_.end(), [&](const Sent& s) {
        if (s.method == "Page.createIsolatedWorld") return !silent.count(s.params["frameId"].get<std::string>());
        return s.method == "Runtime.evaluate" &&
               !silent.count(contexts_.at(s.params["contextId"].get<std::size_t>() - 1));
      });
      if (it == sent_.end()) return;
      Sent s = std::move(*it);
      sent_.erase(it);
      Json result;
      if (s.method == "Page.createIsolatedWorld") {
        contexts_.push_back(s.params["frameId"].get<std::string>());
        result = {{"executionContextId", contexts_.size()}};
      } else if (s.params["expression"] == "window.name") {
        const std::string frame = contexts_.at(s.params["contextId"].get<std::size_t>() - 1);
        read_.push_back(frame);
        auto name = windowNames.find(frame);
        result = {{"result", {{"type", "string"}, {"value", name == windowNames.end() ? "" : name->second}}}};
      } else {
        ++idsAsked_;
        Json ids = Json::array();
        for (const auto& [frame, id] : ownerIds) ids.push_back(Json::array({id, namedOwners.count(id) != 0}));
        result = {{"result", {{"type", "object"}, {"value", ids}}}};
      }
      s.onReply(CdpReply{true, result, ""});
    }
  }

  // Answers the probes asked so far: the browser has passed on every command sent before them.
  void answerProbes() {
    while (std::any_of(sent_.begin(), sent_.end(), [](const Sent& s) { return s.method == "Browser.getVersion"; }))
      answer("Browser.getVersion", CdpReply{true, {{"product", "Chrome"}}, ""});
  }

  void ev(const std::string& method, Json params, const std::string& page = "T", const std::string& session = "S") {
    t_.onEvent(page, session, method, params);
  }
  void starts(const std::string& frame, const std::string& loader, const std::string& url,
              const std::string& type = "differentDocument", const std::string& page = "T",
              const std::string& session = "S") {
    ev("Page.frameStartedNavigating", {{"frameId", frame}, {"loaderId", loader}, {"url", url}, {"navigationType", type}},
       page, session);
  }
  void asks(const std::string& frame, const std::string& reason, const std::string& url,
            const std::string& disposition = "currentTab", const std::string& page = "T") {
    ev("Page.frameRequestedNavigation", {{"frameId", frame}, {"reason", reason}, {"url", url}, {"disposition", disposition}},
       page);
  }
  void request(const std::string& frame, const std::string& loader, const std::string& url, Json extra = Json::object(),
               const std::string& page = "T", const std::string& session = "S") {
    Json req{{"url", url}, {"method", "GET"}, {"headers", {{"User-Agent", "UA"}, {"Upgrade-Insecure-Requests", "1"}}}};
    if (extra.is_object()) req.update(extra);
    ev("Network.requestWillBeSent",
       {{"requestId", loader}, {"frameId", frame}, {"loaderId", loader}, {"type", "Document"}, {"request", req}}, page,
       session);
  }
  void commits(const std::string& frame, const std::string& loader, const std::string& url,
               const std::optional<std::string>& name = std::nullopt, const std::string& parent = "",
               const std::string& page = "T", const std::string& session = "S") {
    Json f{{"id", frame}, {"loaderId", loader}, {"url", url}};
    if (name) f["name"] = *name;
    if (!parent.empty()) f["parentId"] = parent;
    ev("Page.frameNavigated", {{"frame", f}, {"type", "Navigation"}}, page, session);
  }
  void loads(const std::string& frame, const std::string& loader, const std::string& page = "T") {
    ev("Page.lifecycleEvent", {{"frameId", frame}, {"loaderId", loader}, {"name", "load"}}, page);
  }
  void startsLoading(const std::string& frame, const std::string& page = "T") {
    ev("Page.frameStartedLoading", {{"frameId", frame}}, page);
  }
  void stopsLoading(const std::string& frame, const std::string& page = "T", const std::string& session = "S") {
    ev("Page.frameStoppedLoading", {{"frameId", frame}}, page, session);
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
  // Once the page is loaded, its frame F1 starts a navigation, the frame tree reporting it as
  // `reported`.
  void childStarts(const std::string& reported) {
    topLoad("L1", "http://a/");
    take();
    attaches("F1", "T");
    starts("F1", "LF1", "http://a/child");
    request("F1", "LF1", "http://a/child");
    answerTree({{"F1", reported}});
  }

  NavigationTracker::Clock::time_point now_{};
  std::vector<Sent> sent_;
  std::vector<std::string> contexts_;  // by execution context id - 1
  std::vector<std::string> read_;      // the frames whose window.name was read
  int idsAsked_ = 0;                   // evaluations of a document's frame elements' ids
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
  commits("F1", "LF1", "http://a/child", "kid", "T");  // the commit tells the name too
  loads("F1", "LF1");
  answerChecks();
  EXPECT_THAT(take(), ElementsAre("BN2 top http://a/", "DB", "DE", "DC top http://a/", "BN2 f1 http://a/child target=kid",
                                  "DC f1 http://a/child"));
  answerTree({{"F1", "kid"}});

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
  EXPECT_THAT(asked("Page.getFrameTree"), IsEmpty());  // nothing raised, nothing asked

  // Once the reload is over, that frame's navigations are announced again, with its name as
  // it stands when they start.
  starts("F2", "LF3", "http://a/other");
  request("F2", "LF3", "http://a/other");
  loads("F2", "LF3");
  EXPECT_THAT(lines_, IsEmpty());
  answerTree({{"F2", "kid"}});
  answerChecks();
  EXPECT_THAT(take(), ElementsAre("BN2 f2 http://a/other target=kid", "DC f2 http://a/other"));
}

// A frame's name comes from its session's frame tree before the frame has committed anything:
// the records of navigations that never commit carry it too.
TEST_F(TrackerTest, NewFramesAreNamedFromTheFrameTreeBeforeTheyCommit) {
  topLoad("L1", "http://a/");
  take();
  attaches("F1", "T");
  starts("F1", "LF1", "http://b/child");
  request("F1", "LF1", "http://b/child", {{"headers", {{"Referer", "http://a/"}, {"X-Custom", "y"}}}});
  EXPECT_THAT(asked("Page.getFrameTree"), ElementsAre("S"));
  attaches("F2", "T");
  starts("F2", "LF2", "http://a/nocontent");
  request("F2", "LF2", "http://a/nocontent");
  stopsLoading("F2");  // a 204: over before anything committed
  attaches("F3", "T");
  starts("F3", "LF3", "http://a/hang");
  request("F3", "LF3", "http://a/hang");
  EXPECT_THAT(lines_, IsEmpty());
  // One request in flight for the session: the frames that came meanwhile wait for the next.
  EXPECT_THAT(asked("Page.getFrameTree"), ElementsAre("S"));
  answerTree({{"F1", "side"}, {"F2", "nocontent"}});
  answerChecks();
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://b/child hdr=X-Custom: y\r\n target=side"));
  EXPECT_THAT(asked("Page.getFrameTree"), ElementsAre("S"));
  answerTree({{"F1", "side"}, {"F2", "nocontent"}, {"F3", "hangframe"}});
  answerChecks();
  EXPECT_THAT(take(), ElementsAre("BN2 f2 http://a/nocontent target=nocontent", "DC f2 http://a/nocontent",
                                  "BN2 f3 http://a/hang target=hangframe"));
  EXPECT_THAT(asked("Page.getFrameTree"), IsEmpty());

  // The cross-site frame commits in its own process, and is told gone from the old one.
  commits("F1", "LF1", "http://b/child", "side", "T", "T", "S2");
  ev("Page.frameDetached", {{"frameId", "F1"}, {"reason", "swap"}});
  stopsLoading("F1", "T", "S2");
  EXPECT_THAT(take(), ElementsAre("DC f1 http://b/child"));
  // Its next navigation is started, and its name asked, in that session; a name its own
  // script gave it meanwhile is the one it goes by.
  starts("F1", "LF4", "http://b/next", "differentDocument", "T", "S2");
  request("F1", "LF4", "http://b/next", {}, "T", "S2");
  EXPECT_THAT(asked("Page.getFrameTree"), ElementsAre("S2"));
  answer("Page.getFrameTree",
         CdpReply{true, {{"frameTree", {{"frame", {{"id", "F1"}, {"parentId", "T"}, {"name", "renamed"}}}}}}, ""});
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://b/next target=renamed"));
  ev("Page.frameDetached", {{"frameId", "F1"}, {"reason", "remove"}});
  EXPECT_THAT(take(), ElementsAre("DC f1 http://b/next", "Gone f1"));
}

// While a record waits for its frame's name, every later event waits behind it, of whatever
// frame or session. The answer is waited for while the renderer that owes it is heard from (a
// busy one), not once that renderer has been silent for the hold limit (a stuck one, or one
// running a script), however much the page's other sessions talk; and never beyond kMaxHold.
TEST_F(TrackerTest, ARecordWaitsForItsNameOnlyWhileItsOwnRendererIsHeardFrom) {
  topLoad("L1", "http://a/");
  // "busy" is of another site, in a renderer of its own (S2).
  attaches("F1", "T");
  starts("F1", "LF0", "http://b/", "differentDocument", "T", "S2");
  request("F1", "LF0", "http://b/", {}, "T", "S2");
  commits("F1", "LF0", "http://b/", "busy", "T", "T", "S2");
  stopsLoading("F1", "T", "S2");
  EXPECT_THAT(take(), ElementsAre("BN2 top http://a/", "DB", "DE", "DC top http://a/", "BN2 f1 http://b/ target=busy",
                                  "DC f1 http://b/"));
  answer("Page.getFrameTree", CdpReply{false, Json::object(), "late"}, "S2");

  // It sends itself on and runs a script; the page's own renderer keeps talking, and a frame
  // added later has its record ready.
  const auto started = now_;
  starts("F1", "LF1", "http://b/slow", "differentDocument", "T", "S2");
  request("F1", "LF1", "http://b/slow", {}, "T", "S2");
  EXPECT_THAT(asked("Browser.getVersion"), ElementsAre(""));
  answerProbes();  // its question is with its renderer
  now_ += std::chrono::milliseconds(300);
  attaches("F2", "T");
  starts("F2", "LF2", "http://a/witness");
  request("F2", "LF2", "http://a/witness");
  answerTree({{"F2", "witness"}});
  answerChecks();
  for (int i = 0; i < 6; ++i) {
    now_ += std::chrono::milliseconds(100);
    ev("Network.requestWillBeSent", {{"requestId", "x"}, {"frameId", "F2"}, {"type", "Fetch"}});
    t_.onTimer();
  }
  EXPECT_THAT(lines_, IsEmpty());
  EXPECT_EQ(t_.heldEvents(), 2u);
  ASSERT_TRUE(t_.nextDeadline());
  EXPECT_EQ(*t_.nextDeadline(), started + NavigationTracker::holdLimit());
  now_ = started + NavigationTracker::holdLimit();
  t_.onTimer();
  // The name known by then, and what waited behind it in its order.
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://b/slow target=busy", "BN2 f2 http://a/witness target=witness"));
  EXPECT_FALSE(t_.nextDeadline());
  // The late answer changes nothing raised, and names what comes next.
  answer("Page.getFrameTree",
         CdpReply{true, {{"frameTree", {{"frame", {{"id", "F1"}, {"parentId", "T"}, {"name", "late"}}}}}}, ""}, "S2");
  EXPECT_THAT(lines_, IsEmpty());

  // Its own renderer talking keeps it waiting, up to kMaxHold from its start.
  const auto again = now_;
  starts("F1", "LF3", "http://b/busier", "differentDocument", "T", "S2");
  request("F1", "LF3", "http://b/busier", {}, "T", "S2");
  answerProbes();
  EXPECT_THAT(take(), ElementsAre("DC f1 http://b/slow"));
  while (lines_.empty() && now_ < again + NavigationTracker::kMaxHold + std::chrono::seconds(5)) {
    now_ += std::chrono::milliseconds(900);
    ev("Page.frameAttached", {{"frameId", "F3"}, {"parentFrameId", "F1"}}, "T", "S2");
    t_.onTimer();
  }
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://b/busier target=late"));
  EXPECT_GE(now_, again + NavigationTracker::kMaxHold);
  EXPECT_LT(now_, again + NavigationTracker::kMaxHold + std::chrono::milliseconds(900));
  answer("Page.getFrameTree", CdpReply{false, Json::object(), "late"}, "S2");

  // A question the browser has not passed on yet (its queue full of a thousand frames'
  // commands) is nobody's to answer: the silence counts from when the browser had passed it on.
  const auto queued = now_;
  starts("F1", "LF4", "http://b/queued", "differentDocument", "T", "S2");
  request("F1", "LF4", "http://b/queued", {}, "T", "S2");
  take();
  now_ += std::chrono::seconds(3);
  t_.onTimer();
  EXPECT_THAT(lines_, IsEmpty());
  answerProbes();
  EXPECT_EQ(*t_.nextDeadline(), queued + std::chrono::seconds(3) + NavigationTracker::holdLimit());
  now_ += NavigationTracker::holdLimit();
  t_.onTimer();
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://b/queued target=late"));
}

// The records come out in the order the navigations started, though one's request comes after
// another's; a navigation whose request does not come (a browser-initiated one waiting on the
// page's beforeunload prompt) keeps the ones after it waiting for the hold limit at most.
TEST_F(TrackerTest, RecordsComeOutInTheOrderTheirNavigationsStarted) {
  topLoad("L1", "http://a/");
  attaches("F1", "T");
  commits("F1", "LB", "about:blank", "", "T");
  take();
  starts("F1", "L2", "http://b/first", "differentDocument", "T", "S2");
  EXPECT_THAT(take(), ElementsAre("DC f1 about:blank"));
  starts("T", "L3", "http://a/second");
  startsLoading("T");
  request("T", "L3", "http://a/second");
  EXPECT_THAT(lines_, IsEmpty());
  request("F1", "L2", "http://b/first", {}, "T", "S2");
  answer("Page.getFrameTree", CdpReply{true, {{"frameTree", {{"frame", {{"id", "F1"}, {"name", ""}}}}}}, ""}, "S2");
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://b/first", "BN2 top http://a/second", "DB"));
  commits("T", "L3", "http://a/second");
  stopsLoading("T");
  take();

  const auto started = now_;
  starts("T", "L4", "http://a/third");
  startsLoading("T");
  attaches("F2", "T");
  commits("F2", "LC", "about:blank", "", "T");
  EXPECT_THAT(lines_, IsEmpty());
  now_ = started + NavigationTracker::holdLimit();
  t_.onTimer();
  EXPECT_THAT(take(), ElementsAre("BN2 top http://a/third", "BN2 f2 about:blank", "DB"));
  // Its request, late, raises nothing more.
  request("T", "L4", "http://a/third");
  EXPECT_THAT(lines_, IsEmpty());
}

// A record whose place was kept, gone out before its request came (the client's Navigate2
// raises everything held first), counts as raised: it is completed like any other, also when
// the browser's own navigation in a tab gives way to another.
TEST_F(TrackerTest, ARecordGoneOutBeforeItsRequestIsCompleted) {
  topLoad("L1", "http://a/");
  t_.addPage("P", false);
  t_.pageReady("P");
  take();
  starts("P", "LP1", "http://a/first", "differentDocument", "P", "SP");
  EXPECT_THAT(lines_, IsEmpty());
  t_.clientNavigate("http://a/typed");
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://a/first", "BN2 top http://a/typed", "DB"));
  starts("P", "LP2", "http://a/second", "differentDocument", "P", "SP");
  EXPECT_THAT(take(), ElementsAre("DC f1 http://a/first"));
}

// The protocol names a frame of the parent's site by its owner's id when it has no name of its
// own. A reported name is the frame's own unless a frame element of the parent's document has
// it for its id; then the frame's own window.name says.
struct ReportedName {
  const char* label;
  const char* reported;    // Page.getFrameTree's name
  const char* ownerIds;    // the ids of the frame elements in the parent's document
  const char* windowName;  // the frame's own, when read
  const char* expected;
  bool read;               // its window.name is read
};

void PrintTo(const ReportedName& c, std::ostream* os) { *os << c.label; }

class TrackerNameTest : public TrackerTest, public ::testing::WithParamInterface<ReportedName> {};

TEST_P(TrackerNameTest, TheRecordHasTheFramesOwnName) {
  const ReportedName& c = GetParam();
  childStarts(c.reported);
  if (*c.reported) {
    EXPECT_THAT(lines_, IsEmpty()) << "went before its name was checked";
  }
  answerChecks(*c.ownerIds ? std::map<std::string, std::string>{{"F1", c.ownerIds}} : std::map<std::string, std::string>{},
               {{"F1", c.windowName}});
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://a/child" + std::string(*c.expected ? " target=" : "") + c.expected));
  EXPECT_EQ(read_.size(), c.read ? 1u : 0u);
  // Its commit reports the same name: the same verdict, without reading again.
  commits("F1", "LF1", "http://a/child", c.reported, "T");
  stopsLoading("F1");
  answerChecks(*c.ownerIds ? std::map<std::string, std::string>{{"F1", c.ownerIds}} : std::map<std::string, std::string>{},
               {{"F1", c.windowName}});
  EXPECT_THAT(take(), ElementsAre("DC f1 http://a/child"));
  starts("F1", "LF2", "http://a/again");
  request("F1", "LF2", "http://a/again");
  EXPECT_THAT(lines_, IsEmpty());
  answerTree({{"F1", c.reported}});
  answerChecks(*c.ownerIds ? std::map<std::string, std::string>{{"F1", c.ownerIds}} : std::map<std::string, std::string>{},
               {{"F1", c.windowName}});
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://a/again" + std::string(*c.expected ? " target=" : "") + c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Names, TrackerNameTest,
    ::testing::Values(ReportedName{"IdOnly", "third", "third", "", "", true},
                      ReportedName{"NamedAsItsId", "main", "main", "main", "main", true},
                      ReportedName{"NamedWithAnotherId", "named", "nid", "", "named", false},
                      ReportedName{"NamedWithoutId", "f0", "", "", "f0", false},
                      ReportedName{"NamedAsAnotherFramesId", "x", "x", "x", "x", true},
                      ReportedName{"Unnamed", "", "", "", "", false}),
    [](const auto& info) { return std::string(info.param.label); });

// A frame's window.name not read, its renderer not answering in time or its document going as
// it is read: its record goes with the likelier name, none when only frame elements without a
// name attribute have the reported one for their id; the report itself when the owner is
// named, or when nothing could be asked.
struct UnreadName {
  const char* label;
  const char* reported;
  bool ownerNamed;
  bool idsTold;    // the parent's document told its frame elements' ids
  bool readFails;  // the read is refused at once, else never answered
  const char* expected;
};

void PrintTo(const UnreadName& c, std::ostream* os) { *os << c.label; }

class TrackerUnreadNameTest : public TrackerTest, public ::testing::WithParamInterface<UnreadName> {};

TEST_P(TrackerUnreadNameTest, TheRecordGoesWithTheLikelierName) {
  const UnreadName& c = GetParam();
  const std::string target = *c.expected ? std::string(" target=") + c.expected : "";
  childStarts(c.reported);
  answerChecks({{"F1", c.reported}}, {}, c.ownerNamed ? std::set<std::string>{c.reported} : std::set<std::string>{},
               c.idsTold ? std::set<std::string>{"F1"} : std::set<std::string>{"F1", "T"});
  EXPECT_THAT(lines_, IsEmpty());
  if (c.readFails) {
    answer("Page.createIsolatedWorld", CdpReply{false, Json::object(), "No frame for given id found"});
  } else {
    answerProbes();
    EXPECT_THAT(lines_, IsEmpty());
    ASSERT_TRUE(t_.nextDeadline());
    now_ = *t_.nextDeadline();
    t_.onTimer();
  }
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://a/child" + target));
  // What its next navigation starts with, until its renderer answers.
  starts("F1", "LF2", "http://a/again");
  request("F1", "LF2", "http://a/again");
  now_ += NavigationTracker::kMaxHold;
  t_.onTimer();
  EXPECT_THAT(take(), ElementsAre("DC f1 http://a/child", "BN2 f1 http://a/again" + target));
}

INSTANTIATE_TEST_SUITE_P(
    Names, TrackerUnreadNameTest,
    ::testing::Values(UnreadName{"IdOnly", "third", false, true, false, ""},
                      UnreadName{"NamedAsItsId", "main", true, true, false, "main"},
                      UnreadName{"NothingTold", "third", false, false, false, "third"},
                      UnreadName{"IdOnlyReadRefused", "third", false, true, true, ""},
                      UnreadName{"NamedAsItsIdReadRefused", "main", true, true, true, "main"}),
    [](const auto& info) { return std::string(info.param.label); });

// A frame of another site, in a renderer of its own, has no owner there: its name, from its
// own session's tree or commit, is taken as it is. So is a commit's empty name.
TEST_F(TrackerTest, ANameFromTheFramesOwnRendererIsTakenAsItIs) {
  topLoad("L1", "http://a/");
  attaches("F1", "T");
  starts("F1", "LF0", "http://b/", "differentDocument", "T", "S2");
  request("F1", "LF0", "http://b/", {}, "T", "S2");
  commits("F1", "LF0", "http://b/", "xid", "T", "T", "S2");
  stopsLoading("F1", "T", "S2");
  starts("F1", "LF1", "http://b/next", "differentDocument", "T", "S2");
  request("F1", "LF1", "http://b/next", {}, "T", "S2");
  for (int i = 0; i < 2; ++i)  // the one asked for the first navigation, then the next
    answer("Page.getFrameTree",
           CdpReply{true, {{"frameTree", {{"frame", {{"id", "F1"}, {"parentId", "T"}, {"name", "xid"}}}}}}, ""}, "S2");
  EXPECT_THAT(take(), ElementsAre("BN2 top http://a/", "DB", "DE", "DC top http://a/", "BN2 f1 http://b/ target=xid",
                                  "DC f1 http://b/", "BN2 f1 http://b/next target=xid"));
  EXPECT_THAT(asked("Page.createIsolatedWorld"), IsEmpty());
  EXPECT_THAT(asked("Runtime.evaluate"), IsEmpty());
}

// The ids of the parent's frame elements are asked once for all the frames that start together
// while one evaluation is in flight (a page making a thousand frames asks a few times, not a
// thousand), never before a frame's element is there, and again after a moment for the frames
// that go on starting while the renderer has not answered.
TEST_F(TrackerTest, TheParentIsAskedForItsFrameElementsOnceForTheFramesStartingTogether) {
  topLoad("L1", "http://a/");
  take();
  for (int i = 1; i <= 50; ++i) {
    const std::string id = "F" + std::to_string(i);
    attaches(id, "T");
    starts(id, "L" + id, "http://a/" + id);
    request(id, "L" + id, "http://a/" + id);
  }
  EXPECT_EQ(asked("Page.createIsolatedWorld").size(), 1u);
  std::vector<std::pair<std::string, std::string>> names;
  for (int i = 1; i <= 50; ++i) names.emplace_back("F" + std::to_string(i), "n" + std::to_string(i));
  answerTree(names);
  answerTree(names);
  answerChecks({{"F7", "n7"}}, {{"F7", ""}});
  EXPECT_EQ(idsAsked_, 2);
  EXPECT_THAT(read_, ElementsAre("F7"));
  const auto lines = take();
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines[0], "BN2 f1 http://a/F1 target=n1");
  EXPECT_EQ(lines[6], "BN2 f7 http://a/F7");
  EXPECT_EQ(lines[49], "BN2 f50 http://a/F50 target=n50");

  // Frames starting 100 ms apart, unanswered: an evaluation for the first, another once 200 ms
  // have passed, and each frame is told by the first one sent after it started.
  idsAsked_ = 0;
  for (int i = 51; i <= 55; ++i) {
    const std::string id = "F" + std::to_string(i);
    attaches(id, "T");
    starts(id, "L" + id, "http://a/" + id);
    request(id, "L" + id, "http://a/" + id);
    now_ += std::chrono::milliseconds(100);
  }
  EXPECT_EQ(asked("Runtime.evaluate").size(), 3u);
  names.clear();
  for (int i = 51; i <= 55; ++i) names.emplace_back("F" + std::to_string(i), "n" + std::to_string(i));
  answerTree(names);
  answerTree(names);
  answerChecks({{"F54", "n54"}}, {{"F54", ""}});
  EXPECT_EQ(idsAsked_, 3);
  EXPECT_THAT(take(), ElementsAre("BN2 f51 http://a/F51 target=n51", "BN2 f52 http://a/F52 target=n52",
                                  "BN2 f53 http://a/F53 target=n53", "BN2 f54 http://a/F54",
                                  "BN2 f55 http://a/F55 target=n55"));
}

// Going back or forward to a POST result posts nothing: the browser takes the page from its
// cache (or shows its own page asking to post again), whatever its request event shows.
TEST_F(TrackerTest, BackToAPostResultCarriesNoPostData) {
  topLoad("L1", "http://a/form");
  starts("T", "L2", "http://a/result", "historyDifferentDocument");
  startsLoading("T");
  request("T", "L2", "http://a/result",
          {{"method", "POST"},
           {"hasPostData", true},
           {"postDataEntries", {{{"bytes", "cT1hYmM="}}}},
           {"headers", {{"Content-Type", "application/x-www-form-urlencoded"}}}});
  commits("T", "L2", "http://a/result");
  stopsLoading("T");
  EXPECT_THAT(take(), ElementsAre("BN2 top http://a/form", "DB", "DE", "DC top http://a/form", "BN2 top http://a/result",
                                  "DB", "DE", "DC top http://a/result"));
  EXPECT_THAT(asked("Network.getRequestPostData"), IsEmpty());
}

TEST_F(TrackerTest, AFrameGoneBeforeItsNameCameIsRaisedWithTheNameItHad) {
  topLoad("L1", "http://a/");
  attaches("F1", "T");
  commits("F1", "LB", "about:blank", "first", "T");
  answerChecks();
  take();
  starts("F1", "L2", "http://a/x");
  request("F1", "L2", "http://a/x");
  ev("Page.frameDetached", {{"frameId", "F1"}, {"reason", "remove"}});
  EXPECT_THAT(take(), ElementsAre("DC f1 about:blank", "BN2 f1 http://a/x target=first", "DC f1 http://a/x", "Gone f1"));
  answerTree({});
  EXPECT_THAT(lines_, IsEmpty());
  // A session that goes answers what waits there in the same way.
  attaches("F2", "T");
  starts("F2", "L3", "http://a/y", "differentDocument", "T", "S3");
  request("F2", "L3", "http://a/y", {}, "T", "S3");
  t_.sessionGone("S3");
  EXPECT_THAT(take(), ElementsAre("BN2 f2 http://a/y"));
}

TEST_F(TrackerTest, AFrameRemovedTakesItsOwnFramesAlong) {
  topLoad("L1", "http://a/");
  attaches("F1", "T");
  commits("F1", "LB", "about:blank", "outer", "T");
  stopsLoading("F1");
  attaches("F2", "F1");
  commits("F2", "LC", "about:blank", "inner", "F1");
  answerChecks();
  take();
  const std::size_t frames = t_.frameCount();
  ev("Page.frameDetached", {{"frameId", "F1"}, {"reason", "remove"}});
  EXPECT_THAT(take(), ElementsAre("DC f2 about:blank", "Gone f2", "Gone f1"));
  EXPECT_EQ(t_.frameCount(), frames - 2);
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
  answerChecks();
  EXPECT_THAT(take(), ElementsAre("BN2 f1 about:blank target=empty", "DC f1 about:blank"));
  EXPECT_THAT(asked("Page.getFrameTree"), IsEmpty());
}

TEST_F(TrackerTest, EveryEndOfAFrameNavigationCompletesIt) {
  topLoad("L1", "http://a/");
  attaches("F1", "T");
  commits("F1", "L0", "about:blank", "x", "T");
  loads("F1", "L0");
  answerChecks();
  take();
  // Replaced, then stopped (an error page loads nothing: it stops).
  starts("F1", "L2", "http://a/slow");
  request("F1", "L2", "http://a/slow");
  starts("F1", "L3", "http://a/fast");
  request("F1", "L3", "http://a/fast");
  stopsLoading("F1");
  // The first answer was asked before the second navigation started: it names the first only.
  answerTree({{"F1", "x"}});
  answerChecks();
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://a/slow target=x", "DC f1 http://a/slow"));
  answerTree({{"F1", "x"}});
  answerChecks();
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://a/fast target=x", "DC f1 http://a/fast"));
  // Gone with its document when the page commits a new one.
  starts("F1", "L4", "http://a/again");
  request("F1", "L4", "http://a/again");
  answerTree({{"F1", "x"}});
  answerChecks();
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
  t_.addPage("P", true);
  t_.pageReady("P");
  starts("P", "LP", "http://a/pop", "differentDocument", "P");
  startsLoading("P", "P");
  request("P", "LP", "http://a/pop", {}, "P");
  commits("P", "LP", "http://a/pop", "", "", "P");
  loads("P", "LP", "P");
  stopsLoading("P", "P");
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://a/pop target=_blank", "DC f1 http://a/pop"));
  // A reload in the window raises nothing; its next navigation keeps the name.
  starts("P", "LR", "http://a/pop", "reload", "P");
  startsLoading("P", "P");
  request("P", "LR", "http://a/pop", {}, "P");
  stopsLoading("P", "P");
  EXPECT_THAT(lines_, IsEmpty());
  starts("P", "LQ", "http://a/pop2", "differentDocument", "P");
  request("P", "LQ", "http://a/pop2", {}, "P");
  t_.pageGone("P");  // closed mid-load
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://a/pop2 target=_blank", "DC f1 http://a/pop2", "Gone f1"));
  EXPECT_THAT(asked("Page.getFrameTree"), IsEmpty());  // a window's name is known from its opening
  EXPECT_EQ(t_.pagesOpen(), 1u);
}

// Tabs the user opens are pages like the windows a page opens, without a name. A tab the
// browser opens for a middle click has sent its request before its session could see it.
TEST_F(TrackerTest, TabsTheUserOpensAreRecordedAsTheirOwnObjects) {
  topLoad("L1", "http://a/");
  take();
  t_.addPage("U", false);  // Ctrl+T
  t_.pageReady("U");
  // The browser's own new tab page is its user interface: no record, whenever it is seen.
  starts("U", "L0", "chrome://new-tab-page-third-party/", "differentDocument", "U", "SU");
  request("U", "L0", "chrome://new-tab-page-third-party/", {}, "U", "SU");
  stopsLoading("U", "U", "SU");
  EXPECT_THAT(lines_, IsEmpty());
  // A page of the search engine's standing in for it, replaced by the browser before anything
  // was asked of it: one record, of the page shown.
  starts("U", "L1", "https://start.example/", "differentDocument", "U", "SU");
  starts("U", "L2", "https://ntp.example/", "differentDocument", "U", "SU");
  request("U", "L2", "https://ntp.example/", {}, "U", "SU");
  stopsLoading("U", "U", "SU");
  EXPECT_THAT(take(), ElementsAre("BN2 f1 https://ntp.example/", "DC f1 https://ntp.example/"));
  // The same when the browser's first start came before the session was set up.
  t_.addPage("V", false);
  starts("V", "L2", "https://start.example/", "differentDocument", "V", "SV");
  t_.pageReady("V");
  starts("V", "L3", "https://ntp.example/", "differentDocument", "V", "SV");
  request("V", "L3", "https://ntp.example/", {}, "V", "SV");
  EXPECT_THAT(take(), ElementsAre("BN2 f2 https://ntp.example/"));
  t_.pageGone("V");
  take();
  starts("U", "LU", "http://a/typed", "differentDocument", "U", "SU");
  request("U", "LU", "http://a/typed", {}, "U", "SU");
  stopsLoading("U", "U", "SU");
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://a/typed", "DC f1 http://a/typed"));

  asks("T", "anchorClick", "http://a/fast", "newTab");
  t_.addPage("M", false);
  EXPECT_THAT(lines_, IsEmpty());
  t_.pageReady("M");  // nothing seen of its navigation: the one the page asked for
  EXPECT_THAT(take(), ElementsAre("BN2 f3 http://a/fast"));
  commits("M", "LM", "http://a/fast", "", "", "M", "SM");
  stopsLoading("M", "M", "SM");
  EXPECT_THAT(take(), ElementsAre("DC f3 http://a/fast"));

  asks("T", "anchorClick", "http://a/slow", "newTab");
  t_.addPage("N", false);
  starts("N", "LN", "http://a/slow", "differentDocument", "N", "SN");  // its request was missed
  EXPECT_THAT(lines_, IsEmpty());
  t_.pageReady("N");
  EXPECT_THAT(take(), ElementsAre("BN2 f4 http://a/slow"));
  t_.pageReady("N");
  request("N", "LN", "http://a/slow", {}, "N", "SN");
  EXPECT_THAT(lines_, IsEmpty());
  EXPECT_EQ(t_.pagesOpen(), 4u);
  t_.pageGone("N");
  EXPECT_THAT(take(), ElementsAre("DC f4 http://a/slow", "Gone f4"));
}

// The first tab closed while others are open ends nothing; the last one closed ends the browser.
TEST_F(TrackerTest, TheBrowserEndsWithItsLastPage) {
  t_.addPage("U", false);
  t_.pageReady("U");
  starts("T", "L1", "http://a/");
  startsLoading("T");
  request("T", "L1", "http://a/");
  t_.pageGone("T");
  EXPECT_THAT(take(), ElementsAre("BN2 top http://a/", "DB", "DE", "DC top http://a/"));
  EXPECT_FALSE(t_.ended());
  EXPECT_FALSE(t_.topOpen());
  EXPECT_EQ(t_.clientNavigate("http://a/2"), 0u);
  starts("U", "LU", "http://a/u", "differentDocument", "U");
  request("U", "LU", "http://a/u", {}, "U");
  EXPECT_THAT(take(), ElementsAre("BN2 f1 http://a/u"));
  t_.pageGone("U");
  EXPECT_THAT(take(), ElementsAre("DC f1 http://a/u", "Gone f1", "Quit"));
  EXPECT_TRUE(t_.ended());
}

struct ReloadCase {
  const char* name;
  const char* reason;  // what the page asked for (frameRequestedNavigation), if anything
  const char* type;    // the navigationType the browser gives
  bool navigation;
};

void PrintTo(const ReloadCase& c, std::ostream* os) { *os << c.name; }

class TrackerReloadTest : public TrackerTest, public ::testing::WithParamInterface<ReloadCase> {};

// A reload is told by what the page asked for, else by the browser's navigation type; in the
// first tab, in another window, and in a frame.
TEST_P(TrackerReloadTest, OnlyAReloadIsNoNavigation) {
  const ReloadCase& c = GetParam();
  const std::string self = "http://a/self";
  topLoad("L1", self);
  t_.addPage("P", true);
  t_.pageReady("P");
  attaches("F1", "T");
  commits("F1", "LB", "about:blank", "frame", "T");
  stopsLoading("F1");
  answerChecks();
  take();
  if (*c.reason) asks("T", c.reason, self);
  starts("T", "L2", self, c.type);
  startsLoading("T");
  request("T", "L2", self);
  commits("T", "L2", self);
  stopsLoading("T");
  if (c.navigation) {
    EXPECT_THAT(take(), ElementsAre("BN2 top " + self, "DB", "Gone f2", "DE", "DC top " + self));
  } else {
    EXPECT_THAT(take(), ElementsAre("DB", "Gone f2", "DE"));
  }

  if (*c.reason) asks("P", c.reason, self, "currentTab", "P");
  starts("P", "LP", self, c.type, "P");
  request("P", "LP", self, {}, "P");
  stopsLoading("P", "P");
  if (c.navigation) {
    EXPECT_THAT(take(), ElementsAre("BN2 f1 " + self, "DC f1 " + self));
  } else {
    EXPECT_THAT(take(), IsEmpty());
  }

  attaches("F2", "T");
  commits("F2", "LC", "about:blank", "frame", "T");
  stopsLoading("F2");
  answerChecks();
  take();
  if (*c.reason) asks("F2", c.reason, "http://a/f");
  starts("F2", "LF", "http://a/f", c.type);
  request("F2", "LF", "http://a/f");
  stopsLoading("F2");
  if (c.navigation) {
    answerTree({{"F2", "frame"}});
    answerChecks();
    EXPECT_THAT(take(), ElementsAre("BN2 f3 http://a/f target=frame", "DC f3 http://a/f"));
  } else {
    EXPECT_THAT(take(), IsEmpty());
    EXPECT_THAT(asked("Page.getFrameTree"), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, TrackerReloadTest,
    ::testing::Values(ReloadCase{"BrowsersReload", "", "reload", false},
                      ReloadCase{"BypassingTheCache", "", "reloadBypassingCache", false},
                      ReloadCase{"ScriptsReload", "reload", "reload", false},
                      ReloadCase{"MetaRefreshToItself", "metaTagRefresh", "reload", true},
                      ReloadCase{"RefreshHeaderToItself", "httpHeaderRefresh", "reload", true},
                      ReloadCase{"LinkToItself", "anchorClick", "differentDocument", true},
                      ReloadCase{"TypedUrl", "", "differentDocument", true}),
    [](const auto& info) { return std::string(info.param.name); });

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
  attaches("F1", "T");
  starts("F1", "LF", "http://a/f");
  request("F1", "LF", "http://a/f");
  t_.sessionCrashed("S");
  // The frame's name will not come from there: it goes with none.
  EXPECT_THAT(take(), ElementsAre("BN2 top http://a/", "DB", "BN2 f1 http://a/f", "DC f1 http://a/f", "DE",
                                  "DC top http://a/"));
}

// A body with file parts: the request event has none of it; the body comes from the browser
// without the files' contents, which the submission's capture puts back once the request's
// Content-Length agrees, whichever of the answer and the headers sent comes first.
TEST_F(TrackerTest, AnUploadsBodyIsAskedForAndCompletedBeforeItsRecordGoes) {
  topLoad("L1", "http://a/form");
  take();
  ev("Runtime.executionContextCreated",
     {{"context", {{"id", 7}, {"name", UploadCapture::kWorld}, {"auxData", {{"frameId", "T"}}}}}});
  const std::string type = "multipart/form-data; boundary=B";
  const std::string reported =
      "--B\r\nContent-Disposition: form-data; name=\"q\"\r\n\r\nA\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\n\r\n"
      "--B--\r\n";
  const std::string sent =
      "--B\r\nContent-Disposition: form-data; name=\"q\"\r\n\r\nA\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
      "--B--\r\n";
  const std::string upToFile = reported.substr(0, reported.find("text/plain\r\n\r\n") + 14);
  const std::string capture =
      R"({"url":"http://a/up","utf8":true,"files":[{"field":"f","name":"a.txt","type":"text/plain","size":2,"bytes":"aGk="}]})";
  auto headersSent = [&](const std::string& loader, std::size_t length) {
    ev("Network.requestWillBeSentExtraInfo",
       {{"requestId", loader}, {"headers", {{"Content-Length", std::to_string(length)}, {"Host", "a"}}}});
  };
  struct Case {
    const char* what;
    bool captured;
    std::size_t length;  // the Content-Length sent
    bool lengthFirst;    // told before the request event
    bool whole;
  } cases[] = {
      {"captured, the length told after the answer", true, sent.size(), false, true},
      {"captured, the length told before the request", true, sent.size(), true, true},
      {"captured, but the length sent is not this body's", true, sent.size() + 1, false, false},
      {"not captured", false, sent.size(), false, false},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string loader = "LU" + std::to_string(++k);
    if (c.captured) {
      ev("Runtime.bindingCalled", {{"name", "someoneElses"}, {"executionContextId", 7}, {"payload", capture}});
      ev("Runtime.bindingCalled", {{"name", UploadCapture::kBinding}, {"executionContextId", 8}, {"payload", capture}});
      ev("Runtime.bindingCalled", {{"name", UploadCapture::kBinding}, {"executionContextId", 7}, {"payload", capture}});
    }
    asks("T", "formSubmissionPost", "http://a/up");
    starts("T", loader, "http://a/up");
    startsLoading("T");
    if (c.lengthFirst) headersSent(loader, c.length);
    request("T", loader, "http://a/up", {{"method", "POST"}, {"hasPostData", true}, {"headers", {{"Content-Type", type}}}});
    EXPECT_THAT(asked("Network.getRequestPostData"), ElementsAre("S"));
    EXPECT_EQ(sent_.back().params, (Json{{"requestId", loader}}));
    answer("Network.getRequestPostData", CdpReply{true, {{"postData", reported}, {"base64Encoded", false}}, ""});
    if (!c.lengthFirst) {
      EXPECT_THAT(lines_, IsEmpty()) << "the record waits for the length sent";
      headersSent(loader, c.length);
    }
    const std::string body = c.whole ? sent : upToFile;
    EXPECT_THAT(take(), ElementsAre("BN2 top http://a/up post=" + body + " hdr=Content-Type: " + type + "\r\n", "DB"));
    commits("T", loader, "http://a/up");
    stopsLoading("T");
    take();
  }
  // The length never told: the navigation's end lets the record go, up to the file.
  ev("Runtime.bindingCalled", {{"name", UploadCapture::kBinding}, {"executionContextId", 7}, {"payload", capture}});
  asks("T", "formSubmissionPost", "http://a/up");
  starts("T", "LW", "http://a/up");
  request("T", "LW", "http://a/up", {{"method", "POST"}, {"hasPostData", true}, {"headers", {{"Content-Type", type}}}});
  answer("Network.getRequestPostData", CdpReply{true, {{"postData", reported}, {"base64Encoded", false}}, ""});
  EXPECT_THAT(lines_, IsEmpty());
  stopsLoading("T");
  EXPECT_THAT(take(), ElementsAre("BN2 top http://a/up post=" + upToFile + " hdr=Content-Type: " + type + "\r\n",
                                  "DC top http://a/up"));
  // No answer at all (the request gone): what the request event had, which is nothing here.
  starts("T", "LV", "http://a/up");
  request("T", "LV", "http://a/up", {{"method", "POST"}, {"hasPostData", true}, {"headers", {{"Content-Type", type}}}});
  answer("Network.getRequestPostData", CdpReply{false, {}, "No post data available for the request"});
  EXPECT_THAT(take(), ElementsAre("BN2 top http://a/up post= hdr=Content-Type: " + type + "\r\n"));
}

// A connection that ends with a record waiting for its name answers every command after at
// once, refused, and then what was asked (the latest first): nothing asks again and again,
// though a commit's name to be checked comes meanwhile.
TEST(TrackerOnAnEndedConnection, AsksOnceMore) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "a commit's name to check" : "the answers alone");
    int sent = 0;
    bool ended = false;
    std::vector<CdpDispatch::ReplyHandler> pending;
    NavigationTracker t([](EngineEvent&&) {},
                        [&](const std::string&, std::string_view, Json, CdpDispatch::ReplyHandler h) {
                          ASSERT_LT(++sent, 100) << "asked again and again";
                          if (ended) h(CdpReply{false, Json::object(), "connection ended"});
                          else pending.push_back(std::move(h));
                        });
    t.setTopPage("T");
    t.onEvent("T", "S", "Page.frameAttached", {{"frameId", "F1"}, {"parentFrameId", "T"}});
    t.onEvent("T", "S", "Page.frameStartedNavigating",
              {{"frameId", "F1"}, {"loaderId", "L1"}, {"url", "http://a/x"}, {"navigationType", "differentDocument"}});
    ASSERT_EQ(t.heldEvents(), 1u);
    ASSERT_FALSE(pending.empty());
    ended = true;
    if (commit)
      t.onEvent("T", "S", "Page.frameNavigated",
                {{"frame", {{"id", "F1"}, {"loaderId", "L1"}, {"url", "http://a/x"}, {"name", "x"}, {"parentId", "T"}}}});
    auto asked = std::exchange(pending, {});
    for (auto h = asked.rbegin(); h != asked.rend(); ++h) (*h)(CdpReply{false, Json::object(), "connection ended"});
    EXPECT_LT(sent, 20);
  }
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
