// The event model against a real Chromium: each scenario checks the exact sequence and values
// of the events and that every count balances afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <poll.h>

#include "browser_fixture.h"
#include "eventually.h"

namespace vl::iexplore::test {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// A link that fills the page, so that a click anywhere follows it.
std::string fullPageLink(const std::string& href, const std::string& extra = "") {
  return "<html><body style='margin:0'><a id=a href='" + href + "' " + extra +
         " style='display:block;width:100vw;height:100vh'>go</a></body></html>";
}

std::string indexOfLine(const std::vector<std::string>& lines, const std::string& line) {
  auto it = std::find(lines.begin(), lines.end(), line);
  return it == lines.end() ? "missing" : std::to_string(it - lines.begin());
}

TEST_F(BrowserTest, NavigateToAFileRaisesTheModelsSequence) {
  const std::string dir = tempDir_ + "/pages";
  ::mkdir(dir.c_str(), 0700);
  writeFile(dir + "/start page.htm", "<html><body>start</body></html>");

  // A Windows-style path, as the program passes its start page.
  std::string windowsPath = dir + "/start page.htm";
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
  ASSERT_TRUE(engine_->navigate(windowsPath));
  const std::string url = "file://" + dir + "/start%20page.htm";
  // Raised before navigate() returned, before anything was read from the browser.
  engine_->deliverEvents(rec_);
  EXPECT_THAT(rec_.lines, ElementsAre("BN2 top " + url, "DB"));

  settle();
  EXPECT_THAT(rec_.lines, ElementsAre("BN2 top " + url, "DB", "DE", "DC top " + url));
  EXPECT_TRUE(rec_.balanced());
  EXPECT_FALSE(rec_.navigations[0].hasPostData);
}

TEST_F(BrowserTest, ClickedLinkIsATopLevelNavigation) {
  server_->page("/first", fullPageLink("/second"));
  server_->page("/second", "<html><body>second</body></html>");
  navigate(server_->url("/first"));
  settle();
  rec_.clear();

  auto viewport = engine_->viewportSize();
  ASSERT_TRUE(viewport);
  ASSERT_TRUE(engine_->click(viewport->first / 2, viewport->second / 2));
  settle(true);
  EXPECT_THAT(rec_.lines, ElementsAre("BN2 top " + server_->url("/second"), "DB", "DE",
                                      "DC top " + server_->url("/second")));
  EXPECT_TRUE(rec_.balanced());
  EXPECT_EQ(server_->requestsFor("/second").size(), 1u);
}

struct FormCase {
  const char* name;
  const char* charset;
  const char* enctype;
  const char* contentTypePrefix;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class FormPostTest : public BrowserTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormPostTest, PostDataIsTheExactBodyTheServerGot) {
  const FormCase& c = GetParam();
  // "한글 é&=+" in the page's own encoding; the euc-kr page makes a multipart body that is not
  // UTF-8 at all.
  const std::string value = std::string(c.charset) == "utf-8" ? "\xED\x95\x9C\xEA\xB8\x80 \xC3\xA9&=+"
                                                              : "\xC7\xD1\xB1\xDB &=+";
  server_->page("/form",
                "<html><head><meta charset='" + std::string(c.charset) + "'></head><body>"
                "<form id=f method=post action='/submit' enctype='" + c.enctype + "'>"
                "<input name=q value='" + value + "'><input name=n value='1'></form></body></html>",
                std::string("text/html; charset=") + c.charset);
  server_->page("/submit", "<html><body>thanks</body></html>");
  navigate(server_->url("/form"));
  settle();
  rec_.clear();

  eval("document.getElementById('f').submit()");
  settle(true);
  auto got = server_->requestsFor("/submit");
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(rec_.navigations.size(), 1u);
  const auto& nav = rec_.navigations[0];
  EXPECT_EQ(nav.label, "top");
  EXPECT_EQ(nav.url, server_->url("/submit"));
  EXPECT_TRUE(nav.hasPostData);
  EXPECT_EQ(escapeBytes(nav.postData), escapeBytes(got[0].body));
  EXPECT_FALSE(got[0].body.empty());
  EXPECT_EQ(nav.headers, "Content-Type: " + got[0].headers["content-type"] + "\r\n");
  EXPECT_EQ(got[0].headers["content-type"].rfind(c.contentTypePrefix, 0), 0u) << got[0].headers["content-type"];
  EXPECT_EQ(nav.target, "");
  EXPECT_THAT(rec_.lines, ElementsAre(::testing::StartsWith("BN2 top"), "DB", "DE",
                                      "DC top " + server_->url("/submit")));
  EXPECT_TRUE(rec_.balanced());
}

INSTANTIATE_TEST_SUITE_P(Encodings, FormPostTest,
                         ::testing::Values(FormCase{"Urlencoded", "utf-8", "application/x-www-form-urlencoded",
                                                    "application/x-www-form-urlencoded"},
                                           FormCase{"MultipartUtf8", "utf-8", "multipart/form-data",
                                                    "multipart/form-data; boundary="},
                                           FormCase{"MultipartEucKr", "euc-kr", "multipart/form-data",
                                                    "multipart/form-data; boundary="}),
                         [](const auto& info) { return std::string(info.param.name); });

class FramesTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    if (HasFatalFailure()) return;
    server_->page("/frames",
                  "<html><body><iframe name='same' src='/child1'></iframe>"
                  "<iframe name='cross' src='" + server_->url("/child2", "localhost") + "'></iframe>"
                  "<a id=toSame target='same' href='/child3'>same</a>"
                  "<a id=toCross target='cross' href='" + server_->url("/child4", "localhost") + "'>cross</a>"
                  "</body></html>");
    for (const char* p : {"/child1", "/child2", "/child3", "/child4"})
      server_->page(p, std::string("<html><body>") + p + "</body></html>");
  }

  // The page's first load: the top-level events around both frames' own.
  void loadFrames() {
    navigate(server_->url("/frames"));
    settle();
    const auto& l = rec_.lines;
    ASSERT_EQ(l.size(), 8u) << ::testing::PrintToString(l);
    EXPECT_EQ(l[0], "BN2 top " + server_->url("/frames"));
    EXPECT_EQ(l[1], "DB");
    EXPECT_EQ(l[6], "DE");
    EXPECT_EQ(l[7], "DC top " + server_->url("/frames"));
    const std::vector<std::string> middle(l.begin() + 2, l.begin() + 6);
    // Which frame gets which label depends on which commits first; find them by name.
    for (const auto& n : rec_.navigations) {
      if (n.target == "same") same_ = n.label;
      if (n.target == "cross") cross_ = n.label;
    }
    ASSERT_FALSE(same_.empty());
    ASSERT_FALSE(cross_.empty());
    ASSERT_NE(same_, cross_);
    const std::string bnSame = "BN2 " + same_ + " " + server_->url("/child1") + " target=same";
    const std::string bnCross = "BN2 " + cross_ + " " + server_->url("/child2", "localhost") + " target=cross";
    const std::string dcSame = "DC " + same_ + " " + server_->url("/child1");
    const std::string dcCross = "DC " + cross_ + " " + server_->url("/child2", "localhost");
    EXPECT_LT(indexOfLine(middle, bnSame), indexOfLine(middle, dcSame)) << ::testing::PrintToString(l);
    EXPECT_LT(indexOfLine(middle, bnCross), indexOfLine(middle, dcCross)) << ::testing::PrintToString(l);
    EXPECT_TRUE(rec_.balanced());
    rec_.clear();
  }

  std::string same_, cross_;
};

TEST_F(FramesTest, SameAndCrossOriginFramesEachHaveTheirObject) { loadFrames(); }

TEST_F(FramesTest, LinkTargetingANamedFrameNavigatesThatFrameOnly) {
  loadFrames();
  eval("document.getElementById('toSame').click()");
  settle(true);
  EXPECT_THAT(rec_.lines, ElementsAre("BN2 " + same_ + " " + server_->url("/child3") + " target=same",
                                      "DC " + same_ + " " + server_->url("/child3")));
  eval("document.getElementById('toCross').click()");
  settle(true);
  EXPECT_THAT(rec_.lines, ElementsAre("BN2 " + same_ + " " + server_->url("/child3") + " target=same",
                                      "DC " + same_ + " " + server_->url("/child3"),
                                      "BN2 " + cross_ + " " + server_->url("/child4", "localhost") + " target=cross",
                                      "DC " + cross_ + " " + server_->url("/child4", "localhost")));
  EXPECT_TRUE(rec_.balanced());
}

TEST_F(FramesTest, ReloadRaisesOnlyTheDownload) {
  loadFrames();
  for (const char* how : {"Page.reload", "location.reload()"}) {
    SCOPED_TRACE(how);
    if (std::string(how) == "Page.reload") {
      ASSERT_TRUE(engine_->command("Page.reload"));
    } else {
      eval(how);
    }
    settle(true);
    EXPECT_THAT(rec_.lines, ElementsAre("DB", "DE"));
    EXPECT_TRUE(rec_.balanced());
    // The frames of the old document are gone, and the reload's own came and went unannounced.
    EXPECT_GE(rec_.gone.size(), 2u);
    EXPECT_EQ(server_->requestsFor("/child1").size(), std::string(how) == "Page.reload" ? 2u : 3u);
    rec_.clear();
  }
  // After the reload, the new frames are announced as usual.
  eval("document.getElementById('toSame').click()");
  settle(true);
  ASSERT_EQ(rec_.navigations.size(), 1u);
  EXPECT_EQ(rec_.navigations[0].url, server_->url("/child3"));
  EXPECT_EQ(rec_.navigations[0].target, "same");
  EXPECT_TRUE(rec_.balanced());
}

TEST_F(BrowserTest, BackIsATopLevelNavigation) {
  server_->page("/one", "<html><body>one</body></html>");
  server_->page("/two", "<html><body>two</body></html>");
  navigate(server_->url("/one"));
  settle();
  navigate(server_->url("/two"));
  settle();
  rec_.clear();
  eval("history.back()");
  settle(true);
  EXPECT_THAT(rec_.lines, ElementsAre("BN2 top " + server_->url("/one"), "DB", "DE",
                                      "DC top " + server_->url("/one")));
  EXPECT_TRUE(rec_.balanced());
  rec_.clear();
  eval("history.forward()");
  settle(true);
  EXPECT_THAT(rec_.lines, ElementsAre("BN2 top " + server_->url("/two"), "DB", "DE",
                                      "DC top " + server_->url("/two")));
  EXPECT_TRUE(rec_.balanced());
}

// Back to a POST result posts nothing: the browser shows it from its cache, or (kept from the
// cache) its own page asking whether to post again. The record has no post data and no
// headers, though the browser's request event shows the history entry's body.
TEST_F(BrowserTest, BackToAPostResultPostsNothing) {
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached" : "no-store");
    const std::string result = cached ? "/result" : "/result-nostore";
    server_->page("/form", "<html><body><form id=f method=post action='" + result +
                               "'><input name=q value='abc'></form></body></html>");
    server_->route(result, [cached](const HttpServer::Request&) {
      HttpServer::Response r;
      r.body = "<html><body>posted</body></html>";
      if (!cached) r.headers = {{"Cache-Control", "no-store"}};
      return r;
    });
    server_->page("/away", "<html><body>away</body></html>");
    navigate(server_->url("/form"));
    settle();
    eval("document.getElementById('f').submit()");
    settle(true);
    ASSERT_EQ(server_->requestsFor(result).size(), 1u);
    navigate(server_->url("/away"));
    settle();
    rec_.clear();

    eval("history.back()");
    settle(true);
    ASSERT_EQ(rec_.navigations.size(), 1u);
    EXPECT_EQ(rec_.navigations[0].label, "top");
    EXPECT_EQ(rec_.navigations[0].url, server_->url(result));
    EXPECT_FALSE(rec_.navigations[0].hasPostData);
    EXPECT_EQ(rec_.navigations[0].postData, "");
    EXPECT_EQ(rec_.navigations[0].headers, "");
    EXPECT_EQ(server_->requestsFor(result).size(), 1u) << "posted again";
    EXPECT_TRUE(rec_.balanced());
  }
}

TEST_F(BrowserTest, WindowsThePageOpensAreObjectsOfTheirOwn) {
  server_->page("/opener", fullPageLink("/popup", "target='_blank'"));
  server_->page("/popup", "<html><body>popup</body></html>");
  server_->page("/named", "<html><body>named</body></html>");
  navigate(server_->url("/opener"));
  settle();
  rec_.clear();

  eval("document.getElementById('a').click()");
  settle(true);
  EXPECT_THAT(rec_.lines, ElementsAre("BN2 f1 " + server_->url("/popup") + " target=_blank",
                                      "DC f1 " + server_->url("/popup")));
  eval("window.open('/named', 'myname'); 1");
  settle(true);
  EXPECT_THAT(rec_.lines, ElementsAre("BN2 f1 " + server_->url("/popup") + " target=_blank",
                                      "DC f1 " + server_->url("/popup"),
                                      "BN2 f2 " + server_->url("/named") + " target=myname",
                                      "DC f2 " + server_->url("/named")));
  EXPECT_TRUE(rec_.balanced());
  EXPECT_TRUE(engine_->windowExists());
}

TEST_F(BrowserTest, RedirectIsOneNavigationWithTheOriginalUrl) {
  server_->route("/moved", [](const HttpServer::Request&) {
    HttpServer::Response r;
    r.status = 302;
    r.headers = {{"Location", "/final"}};
    return r;
  });
  server_->page("/final", "<html><body>final</body></html>");
  navigate(server_->url("/moved"));
  settle();
  EXPECT_THAT(rec_.lines, ElementsAre("BN2 top " + server_->url("/moved"), "DB", "DE",
                                      "DC top " + server_->url("/final")));
  EXPECT_TRUE(rec_.balanced());

  // The same when the page follows a link to it.
  server_->page("/links", fullPageLink("/moved"));
  navigate(server_->url("/links"));
  settle();
  rec_.clear();
  eval("document.getElementById('a').click()");
  settle(true);
  EXPECT_THAT(rec_.lines, ElementsAre("BN2 top " + server_->url("/moved"), "DB", "DE",
                                      "DC top " + server_->url("/final")));
  EXPECT_TRUE(rec_.balanced());
}

TEST_F(BrowserTest, FailedNavigationsStillComplete) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
  navigate(closed);
  settle();
  EXPECT_THAT(rec_.lines, ElementsAre("BN2 top " + closed, "DB", "DE", "DC top " + closed));
  EXPECT_TRUE(rec_.balanced());
  rec_.clear();

  // No document at all (204), a scheme the browser refuses, and a stopped load.
  server_->route("/empty", [](const HttpServer::Request&) {
    HttpServer::Response r;
    r.status = 204;
    return r;
  });
  server_->route("/slow", [](const HttpServer::Request&) {
    HttpServer::Response r;
    r.body = "<html>slow</html>";
    r.delay = 30s;
    return r;
  });
  for (const std::string& url : {server_->url("/empty"), std::string("foo:bar")}) {
    navigate(url);
    settle();
    EXPECT_THAT(rec_.lines, ElementsAre("BN2 top " + url, "DB", "DE", "DC top " + url));
    EXPECT_TRUE(rec_.balanced());
    rec_.clear();
  }
  navigate(server_->url("/slow"));
  engine_->waitFor([&] { return !server_->requestsFor("/slow").empty(); }, 10s);
  ASSERT_TRUE(engine_->command("Page.stopLoading"));
  settle();
  EXPECT_THAT(rec_.lines, ElementsAre("BN2 top " + server_->url("/slow"), "DB", "DE",
                                      "DC top " + server_->url("/slow")));
  EXPECT_TRUE(rec_.balanced());
}

TEST_F(BrowserTest, NavigationReplacingAnotherEndsIt) {
  server_->route("/slow", [](const HttpServer::Request&) {
    HttpServer::Response r;
    r.body = "<html>slow</html>";
    r.delay = 30s;
    return r;
  });
  server_->page("/fast", "<html><body>fast</body></html>");
  navigate(server_->url("/slow"));
  engine_->waitFor([&] { return !server_->requestsFor("/slow").empty(); }, 10s);
  navigate(server_->url("/fast"));
  settle();
  EXPECT_THAT(rec_.lines, ElementsAre("BN2 top " + server_->url("/slow"), "DB", "DE",
                                      "DC top " + server_->url("/slow"), "BN2 top " + server_->url("/fast"),
                                      "DB", "DE", "DC top " + server_->url("/fast")));
  EXPECT_TRUE(rec_.balanced());
  rec_.clear();

  // Two calls in a row, the browser starting the second before it has done anything with the
  // first: each is announced once and completes once.
  server_->page("/other", "<html><body>other</body></html>");
  navigate(server_->url("/slow"));
  navigate(server_->url("/other"));
  settle();
  EXPECT_THAT(rec_.lines, ElementsAre("BN2 top " + server_->url("/slow"), "DB", "DE",
                                      "DC top " + server_->url("/slow"), "BN2 top " + server_->url("/other"),
                                      "DB", "DE", "DC top " + server_->url("/other")));
  EXPECT_TRUE(rec_.balanced());
}

TEST_F(BrowserTest, FragmentNavigationCompletesAtOnce) {
  server_->page("/doc", "<html><body><a id=a href='#part'>part</a><div id=part>x</div></body></html>");
  navigate(server_->url("/doc"));
  settle();
  rec_.clear();
  eval("document.getElementById('a').click()");
  eval("history.pushState({}, '', '/pushed')");  // no navigation of the browser's: nothing
  settle();
  EXPECT_THAT(rec_.lines, ElementsAre("BN2 top " + server_->url("/doc#part"), "DC top " + server_->url("/doc#part")));
  EXPECT_TRUE(rec_.balanced());
}

TEST_F(BrowserTest, BrowserKilledMidLoadQuitsWithEverythingClosed) {
  server_->route("/slow", [](const HttpServer::Request&) {
    HttpServer::Response r;
    r.body = "<html>slow</html>";
    r.delay = 30s;
    return r;
  });
  navigate(server_->url("/slow"));
  engine_->waitFor([&] { return !server_->requestsFor("/slow").empty(); }, 10s);
  const std::string profile = engine_->profileDir();
  ASSERT_FALSE(profile.empty());
  EXPECT_TRUE(engine_->windowExists());
  ::kill(-engine_->pid(), SIGKILL);
  // As the owner's loop would see it: readable until onReadable() says the end has come.
  for (;;) {
    pollfd p{engine_->readFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    if (!engine_->onReadable()) break;
  }
  EXPECT_TRUE(engine_->ended());
  engine_->deliverEvents(rec_);
  EXPECT_THAT(rec_.lines, ElementsAre("BN2 top " + server_->url("/slow"), "DB", "DE",
                                      "DC top " + server_->url("/slow"), "Quit"));
  EXPECT_TRUE(rec_.balanced());
  EXPECT_FALSE(engine_->windowExists());
  EXPECT_FALSE(engine_->navigate(server_->url("/slow")));
  EXPECT_FALSE(engine_->windowBounds());
  // The profile of a browser that has ended goes with it.
  EXPECT_TRUE(vl::test::eventually([&] { return vl::test::pathGone(profile); }, 10s)) << "its profile stayed";
  engine_->deliverEvents(rec_);
  EXPECT_EQ(rec_.quits, 1);
}

TEST_F(BrowserTest, ClosingThePageQuits) {
  auto closed = engine_->command("Target.closeTarget", Json{{"targetId", engine_->pageTarget()}}.dump(), false);
  ASSERT_TRUE(closed);
  engine_->waitFor([&] { return engine_->ended(); }, 10s);
  engine_->deliverEvents(rec_);
  EXPECT_THAT(rec_.lines, ElementsAre("Quit"));
  EXPECT_FALSE(engine_->windowExists());
}

TEST_F(BrowserTest, WindowOperations) {
  auto bounds = engine_->windowBounds();
  ASSERT_TRUE(bounds);
  EXPECT_GT(bounds->width, 0);
  EXPECT_GT(bounds->height, 0);
  ASSERT_TRUE(engine_->command("Browser.setWindowBounds",
                               Json{{"windowId", Json::parse(*engine_->command("Browser.getWindowForTarget",
                                                                            Json{{"targetId", engine_->pageTarget()}}.dump(),
                                                                            false))["windowId"]},
                                    {"bounds", Json{{"left", 40}, {"top", 30}, {"width", 640}, {"height", 480}}}}
                                   .dump(),
                               false));
  bounds = engine_->windowBounds();
  ASSERT_TRUE(bounds);
  EXPECT_EQ(bounds->left, 40);
  EXPECT_EQ(bounds->top, 30);
  EXPECT_EQ(bounds->width, 640);
  EXPECT_EQ(bounds->height, 480);
  EXPECT_TRUE(engine_->showNormal());
  EXPECT_EQ(engine_->windowBounds()->state, "normal");

  // Scroll bars hidden from the next document on: a page wider than the window has no bar.
  server_->page("/wide", "<html><body style='margin:0'><div style='width:5000px;height:5000px'></div></body></html>");
  const std::string barWidth = "window.innerWidth - document.documentElement.clientWidth";
  navigate(server_->url("/wide"));
  settle();
  EXPECT_GT(Json::parse(eval(barWidth))["result"]["value"].get<int>(), 0);
  EXPECT_TRUE(engine_->hideScrollBars());
  navigate(server_->url("/wide"));
  settle();
  EXPECT_EQ(Json::parse(eval(barWidth))["result"]["value"].get<int>(), 0);
}

}  // namespace
}  // namespace vl::iexplore::test
