// Frames against a real Chromium: every frame's navigation is recorded with the frame's name
// when it starts, whether it ever commits or not, however the frame was made and named.
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "IEComCtrlSink.h"
#include "VellocDlg.h"
#include "program_fixture.h"

namespace vl::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Each;
using ::testing::UnorderedElementsAreArray;
using vl::iexplore::Json;


HttpServer::Handler answering(int status, std::string contentType = "text/html", std::string body = page("x"),
                              std::vector<std::pair<std::string, std::string>> headers = {},
                              std::chrono::milliseconds delay = 0ms) {
  return [=](const HttpServer::Request&) {
    HttpServer::Response r;
    r.status = status;
    r.contentType = contentType;
    r.body = body;
    r.headers = headers;
    r.delay = delay;
    return r;
  };
}

class FrameNamesTest : public ProgramBrowserTest {
 protected:
  // The entries of the log that are not in `before` (the newest first).
  std::vector<std::string> newEntries(const std::string& before) {
    const std::string log = run_.log();
    return entriesOf(log.substr(0, log.size() - before.size()));
  }
};

struct NeverCommits {
  const char* name;   // the frame's name, and its record's target
  const char* path;   // what its src asks for
};

// Frames whose navigation never commits a document: each is recorded, named, within a second
// of its request; once the page is left everything has completed.
TEST_F(FrameNamesTest, NavigationsThatNeverCommitAreRecordedWithTheirFramesName) {
  const NeverCommits cases[] = {
      {"hangframe", "/hang"},        // the server never answers
      {"nocontent", "/nocontent"},   // 204
      {"dlframe", "/download.bin"},  // Content-Disposition: attachment
      {"gone", "/closed"},           // redirected to a port nobody listens on: it fails
  };
  server_->route("/hang", answering(200, "text/html", page("late"), {}, 60s));
  server_->route("/nocontent", answering(204));
  server_->route("/download.bin", answering(200, "application/octet-stream", std::string(1000, 'x'),
                                            {{"Content-Disposition", "attachment; filename=download.bin"}}));
  const std::string closed = "http://127.0.0.1:" + std::to_string(vl::test::closedPort()) + "/x";
  server_->route("/closed", answering(302, "text/html", "", {{"Location", closed}}));
  std::string frames;
  for (const auto& c : cases) frames += "<iframe name='" + std::string(c.name) + "' src='" + c.path + "'></iframe>";
  server_->page("/frames", page(frames));
  server_->page("/away", page("away"));
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run_.command("Page.navigate", Json{{"url", server_->url("/frames")}}.dump()));

  // Each record comes within a second of its request reaching the server (the hanging one is
  // never answered). The browser tells of a request as it sends it, so its record may well come
  // before the server has read it: that is in time too.
  std::map<std::string, std::chrono::steady_clock::time_point> requested;
  std::vector<std::string> expected = {record(server_->url("/frames"))};
  for (const auto& c : cases) expected.push_back(record(server_->url(c.path), "", "", c.name));
  ASSERT_TRUE(run_.runUntil(
      [&] {
        const auto now = std::chrono::steady_clock::now();
        for (const auto& c : cases)
          if (!requested.count(c.path) && !server_->requestsFor(c.path).empty()) requested[c.path] = now;
        const auto entries = entriesOf(run_.log());
        for (const auto& c : cases) {
          const std::string r = record(server_->url(c.path), "", "", c.name);
          if (std::find(entries.begin(), entries.end(), r) == entries.end() || !requested.count(c.path)) continue;
          EXPECT_LE(now - requested[c.path], 1s) << c.name;
        }
        return entries.size() == expected.size();
      },
      10s))
      << run_.log();
  EXPECT_THAT(entriesOf(run_.log()), UnorderedElementsAreArray(expected));
  EXPECT_EQ(entriesOf(run_.log()).back(), expected.front());  // the page first, its frames after
  // Every record is of a request the page really made.
  EXPECT_TRUE(run_.runUntil(
      [&] {
        return std::all_of(std::begin(cases), std::end(cases),
                           [&](const NeverCommits& c) { return !server_->requestsFor(c.path).empty(); });
      },
      5s));

  // The page stays loading for the frame that hangs; leaving it ends that, and all balances.
  const std::string before = run_.log();
  typeUrl(server_->url("/away"));
  if (HasFatalFailure()) return;
  EXPECT_EQ(run_.log(), record(server_->url("/away")) + before);
  expectBalanced();
}

// Named by markup or by script, same-site or cross-site, renamed later by its own script or by
// the page: each record carries the name the frame has when its navigation starts.
TEST_F(FrameNamesTest, EveryFrameGoesByTheNameItHasWhenItsNavigationStarts) {
  const std::string cross = server_->url("/child", "localhost");
  server_->page("/child", page("child"));
  server_->page("/renames", page("<script>window.name = 'renamed';</script>"));
  server_->page("/frames",
                page("<iframe name='markup' src='" + cross + "?m'></iframe>"
                     "<iframe name='self' src='/renames'></iframe>"
                     "<iframe name='xself' src='" + server_->url("/renames", "localhost") + "'></iframe>"
                     "<script>var f = document.createElement('iframe'); f.name = 'scripted';"
                     "f.src = '" + cross + "?s'; document.body.appendChild(f);"
                     "var g = document.createElement('iframe'); g.src = '/child?late';"
                     "document.body.appendChild(g); g.name = 'attribute only';</script>"));
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  typeUrl(server_->url("/frames"));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run_.settleAfter([&] { return entriesOf(run_.log()).size() == 6; })) << run_.log();
  // The name a frame is made with is its browsing context's: an attribute set after it is
  // inserted names nothing.
  EXPECT_THAT(entriesOf(run_.log()),
              UnorderedElementsAreArray({record(server_->url("/frames")), record(cross + "?m", "", "", "markup"),
                                         record(server_->url("/renames"), "", "", "self"),
                                         record(server_->url("/renames", "localhost"), "", "", "xself"),
                                         record(cross + "?s", "", "", "scripted"),
                                         record(server_->url("/child?late"))}));
  expectBalanced();

  // The frames that renamed themselves navigate: under their new names. The page renames a
  // same-site frame and sends it on at once.
  const std::string before = run_.log();
  ASSERT_TRUE(run_.eval("frames[1].location.href = '/child?again'; frames[2].location.href = '" + cross +
                        "?again'; frames[4].name = 'given'; frames[4].location.href = '/child?given';"));
  ASSERT_TRUE(run_.settleAfter([&] { return newEntries(before).size() == 3; })) << run_.log();
  EXPECT_THAT(newEntries(before), UnorderedElementsAreArray({record(server_->url("/child?again"), "", "", "renamed"),
                                                            record(cross + "?again", "", "", "renamed"),
                                                            record(server_->url("/child?given"), "", "", "given")}));
  expectBalanced();
}

// A frame whose location its page changes every millisecond: every record has the frame's name,
// from the first on, and every navigation completes.
TEST_F(FrameNamesTest, AFrameSentOnEveryMillisecondIsNamedInEveryRecord) {
  server_->page("/t", page("t"));
  server_->page("/storm",
                page("<iframe name='tgt' src='/t?0'></iframe><script>var n = 0;"
                     "var timer = setInterval(function () { frames[0].location.href = '/t?' + (++n);"
                     " if (n == 400) clearInterval(timer); }, 1);</script>"));
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  typeUrl(server_->url("/storm"));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run_.settleAfter([&] { return run_.log().find("/t?400\r\n") != std::string::npos; }, 30s));
  auto entries = entriesOf(run_.log());
  ASSERT_GE(entries.size(), 50u);
  entries.pop_back();  // the page's own
  std::vector<std::string> targets;
  for (const auto& e : entries) targets.push_back(e.substr(e.find("TargerFrame:")));
  EXPECT_THAT(targets, Each("TargerFrame:tgt\r\n" + kSeparator));
  // Every navigation the browser started has its record: none is lost in the storm.
  EXPECT_GE(entries.size(), server_->requestsFor("/t").size());
  expectBalanced();
}

// Each frame's own name, window.name, whatever the protocol makes of an id: frames and iframes
// with only an id have none, of the page's site or another's, beside named ones (one named as
// its id, one with another id, one of another site), in a frameset and in a frame of it.
TEST_F(FrameNamesTest, AFrameWithOnlyAnIdHasNoName) {
  const std::string cross = server_->url("/child", "localhost");
  server_->page("/child", page("child"));
  server_->page("/inner", page("<iframe id='ifid' src='/child?ifid'></iframe>"
                               "<iframe name='same' id='same' src='/child?same'></iframe>"
                               "<iframe id='xid' src='" + cross + "?xid'></iframe>"
                               "<iframe name='xnamed' id='other' src='" + cross + "?xnamed'></iframe>"));
  server_->page("/fs", "<html><frameset cols='20%,20%,*'><frame id='third' src='/child?third'>"
                       "<frame id='byid' src='" + cross + "?byid'><frame name='named' id='nid' src='/inner'>"
                       "</frameset></html>");
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  typeUrl(server_->url("/fs"));
  if (HasFatalFailure()) return;
  const std::vector<std::string> expected = {
      record(server_->url("/fs")),
      record(server_->url("/child?third")),
      record(cross + "?byid"),
      record(server_->url("/inner"), "", "", "named"),
      record(server_->url("/child?ifid")),
      record(server_->url("/child?same"), "", "", "same"),
      record(cross + "?xid"),
      record(cross + "?xnamed", "", "", "xnamed")};
  ASSERT_TRUE(run_.settleAfter([&] { return entriesOf(run_.log()).size() == expected.size(); })) << run_.log();
  EXPECT_THAT(entriesOf(run_.log()), UnorderedElementsAreArray(expected));
  // What the frames' own scripts see, and what a target= would reach.
  const auto names = run_.eval(
      "[frames[0].name, frames[2].name, frames[2].frames[0].name, frames[2].frames[1].name].join('|')");
  ASSERT_TRUE(names);
  EXPECT_NE(names->find("|named||same"), std::string::npos) << *names;

  // Sent on by the page: the same names again.
  const std::string before = run_.log();
  ASSERT_TRUE(run_.eval("frames[0].location.href = '/child?third2'; frames[1].location.href = '" + cross +
                        "?byid2'; frames[2].frames[0].location.href = '/child?ifid2';"
                        "frames[2].frames[1].location.href = '/child?same2'; frames[2].frames[2].location.href = '" +
                        cross + "?xid2';"));
  ASSERT_TRUE(run_.settleAfter([&] { return newEntries(before).size() == 5; })) << run_.log();
  EXPECT_THAT(newEntries(before),
              UnorderedElementsAreArray({record(server_->url("/child?third2")), record(cross + "?byid2"),
                                         record(server_->url("/child?ifid2")),
                                         record(server_->url("/child?same2"), "", "", "same"),
                                         record(cross + "?xid2")}));
  expectBalanced();
}

// A frame of another site that sends itself on and then keeps its renderer busy, beside a
// frame of the page's site fetching all the time, and a frame the page adds later: every
// record within 2 s of its request, and the records in the order the requests were made.
TEST_F(FrameNamesTest, ABusyFrameKeepsNoRecordWaitingLong) {
  // When the server received each request (by target), noted on its own threads, which may
  // outlive this function.
  struct Received {
    std::mutex mutex;
    std::map<std::string, std::chrono::steady_clock::time_point> at;
  };
  auto received = std::make_shared<Received>();
  auto noted = [received](HttpServer::Response r) {
    return [received, r](const HttpServer::Request& req) {
      std::lock_guard lock(received->mutex);
      received->at.emplace(req.target, std::chrono::steady_clock::now());
      return r;
    };
  };
  auto html = [](const std::string& body) {
    HttpServer::Response r;
    r.body = page(body);
    return r;
  };
  HttpServer::Response slow = html("slow");
  slow.delay = 12s;
  server_->route("/slow", noted(slow));
  server_->route("/victim", noted(html("<script>setTimeout(function () { location.href = '/slow';"
                                       " var end = Date.now() + 20000; while (Date.now() < end) {} }, 300);</script>")));
  server_->route("/chatty", noted(html("<script>setInterval(function () { fetch('/ping'); }, 20);</script>")));
  server_->route("/ping", [](const HttpServer::Request&) { return HttpServer::Response{}; });
  server_->route("/witness", noted(html("witness")));
  server_->route("/away", noted(html("away")));
  server_->route("/frames",
                 noted(html("<iframe name='victim' src='" + server_->url("/victim", "localhost") +
                            "'></iframe><iframe name='chatty' src='/chatty'></iframe><script>"
                            "setTimeout(function () { var f = document.createElement('iframe'); f.name = 'witness';"
                            " f.src = '/witness'; document.body.appendChild(f); }, 1300);</script>")));
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  const std::string before = run_.log();
  ASSERT_TRUE(run_.command("Page.navigate", Json{{"url", server_->url("/frames")}}.dump()));

  // Each record as it comes, with when it came.
  struct Seen {
    std::string target;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Seen> seen;
  const std::vector<std::pair<std::string, std::string>> wanted = {
      {"/frames", record(server_->url("/frames"))},
      {"/victim", record(server_->url("/victim", "localhost"), "", "", "victim")},
      {"/chatty", record(server_->url("/chatty"), "", "", "chatty")},
      {"/slow", record(server_->url("/slow", "localhost"), "", "", "victim")},
      {"/witness", record(server_->url("/witness"), "", "", "witness")}};
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (seen.size() < wanted.size() && std::chrono::steady_clock::now() < until) {
    run_.runFor(5ms);
    const std::vector<std::string> entries = entriesOf(run_.log().substr(0, run_.log().size() - before.size()));
    for (auto e = entries.rbegin() + static_cast<std::ptrdiff_t>(seen.size()); e != entries.rend(); ++e) {
      auto w = std::find_if(wanted.begin(), wanted.end(), [&](const auto& p) { return p.second == *e; });
      ASSERT_NE(w, wanted.end()) << "a record of what was not asked: " << *e;
      seen.push_back({w->first, std::chrono::steady_clock::now()});
    }
  }
  ASSERT_EQ(seen.size(), wanted.size()) << run_.log();
  {
    std::lock_guard lock(received->mutex);
    auto& at = received->at;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      ASSERT_TRUE(at.count(seen[i].target)) << seen[i].target << " was never asked";
      EXPECT_LE(seen[i].at - at[seen[i].target], 2s) << seen[i].target;
      // In the order asked: a request well before another has its record first.
      for (std::size_t j = i + 1; j < seen.size(); ++j)
        EXPECT_LT(at[seen[i].target], at[seen[j].target] + 100ms) << seen[i].target << " after " << seen[j].target;
    }
  }
  EXPECT_EQ(seen[3].target, "/slow");
  EXPECT_EQ(seen[4].target, "/witness");

  // Leaving the page ends what it left open, the busy frame's navigation with it.
  typeUrl(server_->url("/away"));
  if (HasFatalFailure()) return;
  expectBalanced();
}

// A thousand frames at once, half of them cross-site: every one recorded by name, though the
// page's renderer is too busy to answer for seconds, and nothing left in flight.
TEST_F(FrameNamesTest, AThousandFramesAtOnce) {
  server_->page("/f", page("f"));
  std::string frames;
  for (int i = 0; i < 1000; ++i) {
    const std::string host = i % 2 ? "localhost" : "127.0.0.1";
    frames += "<iframe name='f" + std::to_string(i) + "' width=10 height=10 src='" +
              server_->url("/f?" + std::to_string(i), host) + "'></iframe>";
  }
  server_->page("/many", page(frames));
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run_.command("Page.navigate", Json{{"url", server_->url("/many")}}.dump()));
  ASSERT_TRUE(run_.settleAfter([&] { return entriesOf(run_.log()).size() == 1001; }, 120s))
      << entriesOf(run_.log()).size() << " records";
  std::vector<std::string> expected = {record(server_->url("/many"))};
  for (int i = 0; i < 1000; ++i) {
    const std::string host = i % 2 ? "localhost" : "127.0.0.1";
    expected.push_back(record(server_->url("/f?" + std::to_string(i), host), "", "", "f" + std::to_string(i)));
  }
  EXPECT_THAT(entriesOf(run_.log()), UnorderedElementsAreArray(expected));
  expectBalanced();
  // What the server keeps of the frames is let go with the page.
  typeUrl(server_->url("/f?away"));
  if (HasFatalFailure()) return;
  EXPECT_LE(run_.engine()->tracker().frameCount(), 2u);
  expectBalanced();
}

}  // namespace
}  // namespace vl::test
