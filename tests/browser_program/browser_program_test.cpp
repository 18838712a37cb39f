// The program against a real Chromium: what the user does in the browser, and the exact records
// the tracker dialog writes for it, with the browser connection's counts back at rest after.
#include <gmock/gmock.h>

#include <csignal>

#include "IEComCtrlSink.h"
#include "VellocDlg.h"
#include "iexplore/server.h"
#include "program_fixture.h"

namespace vl::test {
namespace {

using namespace std::chrono_literals;
using ::testing::UnorderedElementsAre;
using vl::iexplore::Json;


// A link that fills the page, so that a click anywhere follows it.
std::string fullPageLink(const std::string& href, const std::string& extra = "") {
  return "<html><body style='margin:0'><a id=a href='" + href + "' " + extra +
         " style='display:block;width:100vw;height:100vh'>go</a></body></html>";
}


TEST_F(ProgramBrowserTest, StartPageCompletesWithoutARecord) {
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  // The program subscribes after asking for the start page: its BeforeNavigate2 and DownloadBegin
  // reach nobody, so nothing is logged or stored, and the counts NavigateTo raised beforehand are
  // brought back by the DownloadEnd and DocumentComplete that follow.
  EXPECT_EQ(run_.log(), "");
  EXPECT_EQ(notifications(), std::vector<Notification>{documentComplete(startPageUrl())});
  expectBalanced();
  CIEComCtrlSink* s = run_.sink();
  EXPECT_EQ(bytes(s->m_strLastURL), "");
  EXPECT_EQ(bytes(s->m_strLastHeaders), "");
  EXPECT_EQ(bytes(s->m_strLastPostData), "");
  EXPECT_NE(s->m_dwCookie, 0u);
  // The page the program wrote: 115 bytes of text and a zero byte.
  const std::string file = readFile(startPagePath_);
  EXPECT_EQ(file.size(), 116u);
  EXPECT_EQ(file.substr(0, 8), "<html>\r\n");
  EXPECT_EQ(file.back(), '\0');
  // The browser's window is tracked and exists; nothing was said to the user.
  EXPECT_EQ(run_.dialog()->m_hTrackedWnd, s->m_wndBrowser.m_hWnd);
  EXPECT_TRUE(::IsWindow(run_.dialog()->m_hTrackedWnd));
  EXPECT_TRUE(backend().messageBoxes().empty());
}

TEST_F(ProgramBrowserTest, LinkClickedBetweenFilesIsOneRecordEach) {
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  const std::string a = tempDir_ + "/a page.htm", b = tempDir_ + "/b.htm";
  writeFile(a, fullPageLink("b.htm"));
  writeFile(b, page("b"));
  const std::string aUrl = "file://" + tempDir_ + "/a%20page.htm", bUrl = "file://" + b;
  typeUrl(aUrl);
  if (HasFatalFailure()) return;
  EXPECT_EQ(run_.log(), record(aUrl));

  // A real click of the user's, in the middle of the browser's window (as the program's own click
  // goes: a button message to the window, in its client coordinates).
  HWND browser = run_.dialog()->m_hTrackedWnd;
  RECT client{};
  ::GetClientRect(browser, &client);
  const LPARAM centre = MAKELPARAM(client.right / 2, client.bottom / 2);
  const std::size_t seen = notifications().size();
  ::PostMessageA(browser, WM_LBUTTONDOWN, MK_LBUTTON, centre);
  ::PostMessageA(browser, WM_LBUTTONUP, MK_LBUTTON, centre);
  ASSERT_TRUE(run_.settleAfter([&] { return run_.log() != record(aUrl); }));

  EXPECT_EQ(run_.log(), record(bUrl) + record(aUrl));
  EXPECT_EQ(notificationsSince(seen), std::vector<Notification>{documentComplete(bUrl)});
  EXPECT_EQ(bytes(run_.sink()->m_strLastURL), bUrl);
  expectBalanced();
}

TEST_F(ProgramBrowserTest, LinkFollowedOnAServedPage) {
  server_->page("/first", fullPageLink("/second?q=1"));
  server_->page("/second", page("second"));
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  typeUrl(server_->url("/first"));
  if (HasFatalFailure()) return;
  const std::size_t seen = notifications().size();
  ASSERT_TRUE(run_.eval("document.getElementById('a').click()"));
  ASSERT_TRUE(run_.settleAfter([&] { return entriesOf(run_.log()).size() == 2; }));

  EXPECT_EQ(run_.log(), record(server_->url("/second?q=1")) + record(server_->url("/first")));
  EXPECT_EQ(notificationsSince(seen), std::vector<Notification>{documentComplete(server_->url("/second?q=1"))});
  EXPECT_EQ(bytes(run_.sink()->m_strLastURL), server_->url("/second?q=1"));
  EXPECT_EQ(bytes(run_.sink()->m_strLastPostData), "");
  EXPECT_EQ(server_->requestsFor("/second").size(), 1u);
  expectBalanced();
}

struct FormCase {
  const char* name;
  const char* charset;
  const char* enctype;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class FormPostTest : public ProgramBrowserTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormPostTest, PostDataIsLoggedAsTheBytesTheServerReceivedAndReloadReportsIt) {
  const FormCase& c = GetParam();
  // "한글 é&=+" in the page's encoding: an EUC-KR page posts code page 949 bytes, which the
  // log shows as Korean; a UTF-8 page's multipart body holds UTF-8 bytes, copied as they are.
  const bool utf8 = std::string(c.charset) == "utf-8";
  const std::string value = utf8 ? "\xED\x95\x9C\xEA\xB8\x80 \xC3\xA9&=+" : "\xC7\xD1\xB1\xDB &=+";
  server_->page("/form",
                "<html><head><meta charset='" + std::string(c.charset) + "'></head><body>"
                "<form id=f method=post action='/submit' enctype='" + c.enctype + "'>"
                "<input name=q value='" + value + "'><input name=n value='1'></form></body></html>",
                std::string("text/html; charset=") + c.charset);
  server_->page("/submit", page("thanks"));
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  typeUrl(server_->url("/form"));
  if (HasFatalFailure()) return;
  const std::string before = run_.log();
  const std::size_t seen = notifications().size();

  ASSERT_TRUE(run_.eval("document.getElementById('f').submit()"));
  ASSERT_TRUE(run_.settleAfter([&] { return run_.log() != before; }));

  auto got = server_->requestsFor("/submit");
  ASSERT_EQ(got.size(), 1u);
  const std::string body = got[0].body;
  const std::string contentType = got[0].headers["content-type"];
  ASSERT_FALSE(body.empty());
  if (!utf8) {
    EXPECT_NE(body.find("\xC7\xD1\xB1\xDB &=+"), std::string::npos) << body;
  } else if (std::string(c.enctype) == "multipart/form-data") {
    EXPECT_NE(body.find(value), std::string::npos) << body;
  } else {
    EXPECT_EQ(body, "q=%ED%95%9C%EA%B8%80+%C3%A9%26%3D%2B&n=1");
  }
  const std::string headers = "Content-Type: " + contentType + "\r\n";
  EXPECT_EQ(run_.log(), record(server_->url("/submit"), body, headers) + before);
  CIEComCtrlSink* s = run_.sink();
  EXPECT_EQ(bytes(s->m_strLastURL), server_->url("/submit"));
  EXPECT_EQ(bytes(s->m_strLastPostData), body);
  EXPECT_EQ(bytes(s->m_strLastHeaders), headers);
  EXPECT_EQ(notificationsSince(seen), std::vector<Notification>{documentComplete(server_->url("/submit"))});
  expectBalanced();

  // Reloading the result posts the same body again: a refresh of the last navigation, reported
  // with its post data and headers, and no record.
  const std::string afterPost = run_.log();
  const std::size_t beforeReload = notifications().size();
  ASSERT_EQ(s->m_pBrowser->Refresh(), S_OK);
  ASSERT_TRUE(run_.settleAfter([&] { return notifications().size() >= beforeReload + 2; }));
  EXPECT_EQ(run_.log(), afterPost);
  EXPECT_EQ(notificationsSince(beforeReload),
            (std::vector<Notification>{refresh(server_->url("/submit"), body, headers),
                                       documentComplete(server_->url("/submit"))}));
  got = server_->requestsFor("/submit");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].body, body);
  EXPECT_EQ(bytes(s->m_strLastPostData), body);
  expectBalanced();
}

INSTANTIATE_TEST_SUITE_P(Encodings, FormPostTest,
                         ::testing::Values(FormCase{"Urlencoded", "utf-8", "application/x-www-form-urlencoded"},
                                           FormCase{"MultipartUtf8", "utf-8", "multipart/form-data"},
                                           FormCase{"MultipartEucKr", "euc-kr", "multipart/form-data"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A page with a same-origin frame and a cross-origin one (127.0.0.1 and localhost are different
// sites to the browser), and links that target each by name.
class FramesTest : public ProgramBrowserTest {
 protected:
  void SetUp() override {
    ProgramBrowserTest::SetUp();
    server_->page("/frames",
                  "<html><body><iframe name='same' src='/child1'></iframe>"
                  "<iframe name='cross' src='" + server_->url("/child2", "localhost") + "'></iframe>"
                  "<a id=toSame target='same' href='/child3'>same</a>"
                  "<a id=toCross target='cross' href='" + server_->url("/child4", "localhost") + "'>cross</a>"
                  "</body></html>");
    for (const char* p : {"/child1", "/child2", "/child3", "/child4"}) server_->page(p, page(p));
  }

  void loadFrames() {
    startAndLoadStartPage();
    if (HasFatalFailure()) return;
    seen_ = notifications().size();
    typeUrl(server_->url("/frames"));
    if (HasFatalFailure()) return;
    // Wait for both frames' records too: they may come after the top-level page has loaded.
    ASSERT_TRUE(run_.settleAfter([&] { return entriesOf(run_.log()).size() >= 3; }));
    framesLog_ = run_.log();
  }

  std::string framesLog_;
  std::size_t seen_ = 0;
};

TEST_F(FramesTest, EachFrameIsLoggedWithItsNameAndTheTopLevelNavigationStays) {
  loadFrames();
  if (HasFatalFailure()) return;
  const auto entries = entriesOf(run_.log());
  ASSERT_EQ(entries.size(), 3u) << run_.log();
  // The page first (oldest, at the bottom); its frames above it, in whichever order they went.
  EXPECT_EQ(entries[2], record(server_->url("/frames")));
  EXPECT_THAT(std::vector<std::string>(entries.begin(), entries.begin() + 2),
              UnorderedElementsAre(record(server_->url("/child1"), "", "", "same"),
                                   record(server_->url("/child2", "localhost"), "", "", "cross")));
  // Frames do not replace the last top-level navigation, nor notify the dialog of their documents.
  EXPECT_EQ(bytes(run_.sink()->m_strLastURL), server_->url("/frames"));
  EXPECT_EQ(notificationsSince(seen_), std::vector<Notification>{documentComplete(server_->url("/frames"))});
  expectBalanced();

  // Leaving the page takes its frames along, with nothing left in flight.
  typeUrl(server_->url("/child3"));
  if (HasFatalFailure()) return;
  EXPECT_EQ(run_.log(), record(server_->url("/child3")) + framesLog_);
  EXPECT_EQ(bytes(run_.sink()->m_strLastURL), server_->url("/child3"));
  expectBalanced();
}

TEST_F(FramesTest, LinksTargetingNamedFramesAreLoggedWithTheFrameName) {
  loadFrames();
  if (HasFatalFailure()) return;
  const std::size_t seen = notifications().size();
  ASSERT_TRUE(run_.eval("document.getElementById('toSame').click()"));
  ASSERT_TRUE(run_.settleAfter([&] { return run_.log() != framesLog_; }));
  const std::string afterSame = run_.log();
  EXPECT_EQ(afterSame, record(server_->url("/child3"), "", "", "same") + framesLog_);

  ASSERT_TRUE(run_.eval("document.getElementById('toCross').click()"));
  ASSERT_TRUE(run_.settleAfter([&] { return run_.log() != afterSame; }));
  EXPECT_EQ(run_.log(), record(server_->url("/child4", "localhost"), "", "", "cross") + afterSame);

  EXPECT_EQ(bytes(run_.sink()->m_strLastURL), server_->url("/frames"));
  EXPECT_EQ(notificationsSince(seen), std::vector<Notification>{});
  expectBalanced();
}

TEST_F(FramesTest, ReloadIsARefreshWithoutARecord) {
  loadFrames();
  if (HasFatalFailure()) return;
  const std::string url = server_->url("/frames");
  // The toolbar's button (through the automation interface), a script, and the browser's F5.
  const char* ways[] = {"Refresh", "location.reload()", "Page.reload"};
  for (const std::string way : ways) {
    SCOPED_TRACE(way);
    const std::size_t seen = notifications().size();
    const std::size_t requests = server_->requestsFor("/frames").size();
    if (way == "Refresh") {
      ASSERT_EQ(run_.sink()->m_pBrowser->Refresh(), S_OK);
    } else if (way == "Page.reload") {
      ASSERT_TRUE(run_.command("Page.reload", "{}"));
    } else {
      ASSERT_TRUE(run_.eval(way));
    }
    ASSERT_TRUE(run_.settleAfter([&] { return notifications().size() >= seen + 2; }));
    // Let the reloaded frames come and go as well.
    run_.runFor(500ms);
    ASSERT_TRUE(run_.settle());
    EXPECT_EQ(run_.log(), framesLog_);
    EXPECT_EQ(notificationsSince(seen), (std::vector<Notification>{refresh(url), documentComplete(url)}));
    EXPECT_EQ(server_->requestsFor("/frames").size(), requests + 1);
    EXPECT_EQ(bytes(run_.sink()->m_strLastURL), url);
    expectBalanced();
  }
  // Afterwards a navigation is one again.
  ASSERT_TRUE(run_.eval("document.getElementById('toSame').click()"));
  ASSERT_TRUE(run_.settleAfter([&] { return run_.log() != framesLog_; }));
  EXPECT_EQ(run_.log(), record(server_->url("/child3"), "", "", "same") + framesLog_);
  expectBalanced();
}

TEST_F(ProgramBrowserTest, BackAndForwardAreTopLevelNavigations) {
  server_->page("/one", page("one"));
  server_->page("/two", page("two"));
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  typeUrl(server_->url("/one"));
  typeUrl(server_->url("/two"));
  if (HasFatalFailure()) return;
  const std::string before = run_.log();
  const std::size_t seen = notifications().size();

  ASSERT_EQ(run_.sink()->m_pBrowser->GoBack(), S_OK);
  ASSERT_TRUE(run_.settleAfter([&] { return run_.log() != before; }));
  const std::string afterBack = run_.log();
  EXPECT_EQ(afterBack, record(server_->url("/one")) + before);
  EXPECT_EQ(bytes(run_.sink()->m_strLastURL), server_->url("/one"));

  ASSERT_EQ(run_.sink()->m_pBrowser->GoForward(), S_OK);
  ASSERT_TRUE(run_.settleAfter([&] { return run_.log() != afterBack; }));
  EXPECT_EQ(run_.log(), record(server_->url("/two")) + afterBack);
  EXPECT_EQ(bytes(run_.sink()->m_strLastURL), server_->url("/two"));
  EXPECT_EQ(notificationsSince(seen), (std::vector<Notification>{documentComplete(server_->url("/one")),
                                                                  documentComplete(server_->url("/two"))}));
  expectBalanced();
}

TEST_F(ProgramBrowserTest, LinkToANewWindowIsLoggedWithTargetBlank) {
  server_->page("/opener", fullPageLink("/popup", "target='_blank'"));
  server_->page("/popup", page("popup"));
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  typeUrl(server_->url("/opener"));
  if (HasFatalFailure()) return;
  const std::string before = run_.log();
  const std::size_t seen = notifications().size();

  ASSERT_TRUE(run_.eval("document.getElementById('a').click()"));
  ASSERT_TRUE(run_.settleAfter([&] { return run_.log() != before; }));
  EXPECT_EQ(run_.log(), record(server_->url("/popup"), "", "", "_blank") + before);
  // The new window is not the browser the program tracks.
  EXPECT_EQ(bytes(run_.sink()->m_strLastURL), server_->url("/opener"));
  EXPECT_EQ(notificationsSince(seen), std::vector<Notification>{});
  EXPECT_TRUE(::IsWindow(run_.dialog()->m_hTrackedWnd));
  expectBalanced();
}

TEST_F(ProgramBrowserTest, RedirectIsOneRecordWithTheOriginalUrl) {
  server_->route("/moved", [](const HttpServer::Request&) {
    HttpServer::Response r;
    r.status = 302;
    r.headers = {{"Location", "/final"}};
    return r;
  });
  server_->page("/final", page("final"));
  server_->page("/links", fullPageLink("/moved"));
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  std::size_t seen = notifications().size();
  typeUrl(server_->url("/moved"));
  if (HasFatalFailure()) return;
  EXPECT_EQ(run_.log(), record(server_->url("/moved")));
  EXPECT_EQ(bytes(run_.sink()->m_strLastURL), server_->url("/moved"));
  EXPECT_EQ(notificationsSince(seen), std::vector<Notification>{documentComplete(server_->url("/final"))});
  EXPECT_EQ(server_->requestsFor("/final").size(), 1u);
  expectBalanced();

  // The same when a link leads there.
  typeUrl(server_->url("/links"));
  if (HasFatalFailure()) return;
  const std::string before = run_.log();
  seen = notifications().size();
  ASSERT_TRUE(run_.eval("document.getElementById('a').click()"));
  ASSERT_TRUE(run_.settleAfter([&] { return run_.log() != before; }));
  EXPECT_EQ(run_.log(), record(server_->url("/moved")) + before);
  EXPECT_EQ(notificationsSince(seen), std::vector<Notification>{documentComplete(server_->url("/final"))});
  expectBalanced();
}

// Navigations that end without a document of their own: each is one record and completes.
TEST_F(ProgramBrowserTest, NavigationsWithoutADocumentAreOneRecordAndComplete) {
  server_->route("/empty", [](const HttpServer::Request&) {
    HttpServer::Response r;
    r.status = 204;
    return r;
  });
  server_->route("/file.bin", [](const HttpServer::Request&) {
    HttpServer::Response r;
    r.contentType = "application/octet-stream";
    r.headers = {{"Content-Disposition", "attachment; filename=file.bin"}};
    r.body = std::string(4096, 'x');
    return r;
  });
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  const std::string closed = "http://127.0.0.1:" + std::to_string(vl::test::closedPort()) + "/nothing";
  for (const std::string& url : {closed, server_->url("/empty"), server_->url("/file.bin")}) {
    SCOPED_TRACE(url);
    const std::string before = run_.log();
    const std::size_t seen = notifications().size();
    typeUrl(url);
    if (HasFatalFailure()) return;
    EXPECT_EQ(run_.log(), record(url) + before);
    EXPECT_EQ(bytes(run_.sink()->m_strLastURL), url);
    const auto since = notificationsSince(seen);
    ASSERT_EQ(since.size(), 1u) << ::testing::PrintToString(since);
    EXPECT_EQ(since[0].kind, Notification::DocumentComplete);
    expectBalanced();
  }
  EXPECT_TRUE(backend().messageBoxes().empty());
}

TEST_F(ProgramBrowserTest, NavigationReplacingALoadingOneIsARecordOfItsOwn) {
  server_->route("/slow", [](const HttpServer::Request&) {
    HttpServer::Response r;
    r.body = page("slow");
    r.delay = 30s;
    return r;
  });
  server_->page("/fast", page("fast"));
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run_.eval("location.href = '" + server_->url("/slow") + "'"));
  ASSERT_TRUE(run_.runUntil([&] { return !server_->requestsFor("/slow").empty() && !run_.log().empty(); }, 10s));
  typeUrl(server_->url("/fast"));
  if (HasFatalFailure()) return;
  EXPECT_EQ(run_.log(), record(server_->url("/fast")) + record(server_->url("/slow")));
  EXPECT_EQ(bytes(run_.sink()->m_strLastURL), server_->url("/fast"));
  EXPECT_EQ(notifications().back(), documentComplete(server_->url("/fast")));
  expectBalanced();
}

TEST_F(ProgramBrowserTest, FragmentLinkIsARecordWithoutADownload) {
  server_->page("/doc", "<html><body><a id=a href='#part'>part</a><div id=part>x</div></body></html>");
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  typeUrl(server_->url("/doc"));
  if (HasFatalFailure()) return;
  const std::string before = run_.log();
  const std::size_t seen = notifications().size();
  ASSERT_TRUE(run_.eval("document.getElementById('a').click()"));
  ASSERT_TRUE(run_.settleAfter([&] { return run_.log() != before; }));
  EXPECT_EQ(run_.log(), record(server_->url("/doc#part")) + before);
  EXPECT_EQ(bytes(run_.sink()->m_strLastURL), server_->url("/doc#part"));
  EXPECT_EQ(notificationsSince(seen), std::vector<Notification>{documentComplete(server_->url("/doc#part"))});
  EXPECT_EQ(server_->requestsFor("/doc").size(), 1u);
  expectBalanced();
}

// The browser gone from under the program: the dialog's watch tells the user once, at its next
// tick, and the program runs on.
class BrowserGoneTest : public ProgramBrowserTest {
 protected:
  void expectToldOnceAndRunningOn() {
    ASSERT_TRUE(run_.runUntil([&] { return !backend().messageBoxes().empty(); }, 5s)) << "nobody was told";
    // Further ticks come and go without a word.
    run_.runFor(2500ms);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{kBrowserClosed});
    const auto& box = backend().messageBoxes()[0];
    EXPECT_EQ(box.owner, run_.dialog()->m_hWnd);
    EXPECT_EQ(box.type & MB_TYPEMASK, (UINT)MB_OK);
    EXPECT_FALSE(box.open);
    EXPECT_EQ(run_.dialog()->m_hTrackedWnd, nullptr);
    // OnQuit ended the subscription.
    EXPECT_EQ(run_.sink()->m_dwCookie, 0u);
    EXPECT_TRUE(::IsWindow(run_.dialog()->m_hWnd));
    EXPECT_TRUE(::IsWindowVisible(run_.dialog()->m_hWnd));
    EXPECT_FALSE(::IsWindow(run_.sink()->m_wndBrowser.m_hWnd));
  }
};

TEST_F(BrowserGoneTest, ClosedByItsUser) {
  server_->page("/page", page("page"));
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  typeUrl(server_->url("/page"));
  if (HasFatalFailure()) return;
  const std::string before = run_.log();
  const std::size_t seen = notifications().size();
  auto* engine = run_.engine();
  ASSERT_TRUE(run_.command("Target.closeTarget", Json{{"targetId", engine->pageTarget()}}.dump(), false));
  expectToldOnceAndRunningOn();
  EXPECT_EQ(run_.log(), before);
  EXPECT_EQ(notificationsSince(seen), std::vector<Notification>{});
  expectBalanced();
}

TEST_F(BrowserGoneTest, KilledMidLoad) {
  server_->route("/slow", [](const HttpServer::Request&) {
    HttpServer::Response r;
    r.body = page("slow");
    r.delay = 30s;
    return r;
  });
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  const std::size_t seen = notifications().size();
  // A script's navigation: Page.navigate would wait for the answer that never comes.
  ASSERT_TRUE(run_.eval("location.href = '" + server_->url("/slow") + "'"));
  ASSERT_TRUE(run_.runUntil([&] { return !server_->requestsFor("/slow").empty() && !run_.log().empty(); }, 10s));
  EXPECT_EQ(run_.sink()->m_nPendingNavigations, 1);
  EXPECT_EQ(run_.sink()->m_nActiveDownloads, 1);
  const std::string profile = run_.browser()->profileDir;
  ASSERT_TRUE(pathExists(profile));

  // The browser process alone, as a crash or the system would end it; its helpers follow it.
  ASSERT_EQ(::kill(run_.browser()->pid, SIGKILL), 0);
  expectToldOnceAndRunningOn();
  // The load that was under way ended with the browser: one record, and everything given back.
  EXPECT_EQ(run_.log(), record(server_->url("/slow")));
  EXPECT_EQ(notificationsSince(seen), std::vector<Notification>{documentComplete(server_->url("/slow"))});
  expectBalanced();
  EXPECT_FALSE(run_.browser()->alive());
  // Its profile went with it, or goes at the latest with the next start (once its helpers are
  // gone too).
  vl::iexplore::ProfileStore(profileRoot_).removeDead();
  EXPECT_FALSE(pathExists(profile));
  // The automation interface answers, and fails, without a browser.
  EXPECT_EQ(run_.sink()->m_pBrowser->GoBack(), E_FAIL);
}

}  // namespace
}  // namespace vl::test
