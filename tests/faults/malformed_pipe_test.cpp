// The browser's pipe sending what no browser should: broken, cut, mistyped and unknown
// messages. The engine drops them and goes on; the navigations around them still raise the
// right events, also when the garbage comes in the middle of one. First the engine over a pipe
// whose other end the test plays, then the whole program against a stand-in browser executable.
#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "IEComCtrlSink.h"
#include "VellocDlg.h"
#include "event_lines.h"
#include "fake_cdp_peer.h"
#include "fault_support.h"
#include "iexplore_chromium/engine.h"
#include "iexplore/server.h"

namespace {

using namespace std::chrono_literals;
using vl::iexplore::ChromiumEngine;
using vl::iexplore::CdpConnection;
using vl::test::fake::FakeCdpPeer;
using vl::test::fake::Json;
namespace fake = vl::test::fake;

std::string nul(std::string_view text) { return std::string(text) + '\0'; }

struct Garbage {
  const char* name;
  std::string bytes;
  int malformed;  // frames the connection counts as malformed
};

std::vector<Garbage> garbageCases() {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  return {
      {"invalid JSON", nul("{this is not json}") + nul("}{") + nul("{\"method\":"), 3},
      {"truncated known event",
       nul(R"({"method":"Page.frameStartedNavigating","sessionId":"S1","params":{"frameId":"T1","loaderId":"X)") +
           nul(R"({"method":"Page.frameStoppedLoading","sessionId":"S1","params":{"frameId":"T1")"),
       2},
      {"empty frames", std::string(3, '\0'), 0},
      {"not an object", nul("[]") + nul("\"text\"") + nul("null") + nul("42") + nul("true"), 5},
      {"non-UTF-8 in a known event",
       nul("{\"method\":\"Page.frameNavigated\",\"sessionId\":\"S1\",\"params\":{\"frame\":{\"id\":\"T1\","
           "\"loaderId\":\"Z\",\"url\":\"http://x/\xC7\xCA\"}}}") +
           nul("{\"method\":\"Page.frameStoppedLoading\",\"sessionId\":\"S1\",\"params\":{\"frameId\":\"T1\xFF\"}}"),
       2},
      {"non-UTF-8 outside strings", nul("\xFF\xFE{}") + nul("{\"id\":1\x80}"), 2},
      {"a NUL inside a string",
       nul(std::string(R"({"method":"Page.frameStoppedLoading","sessionId":"S1","params":{"frameId":"T)") + '\0' +
           R"(1"}})"),
       2},
      {"wrong types for known fields",
       nul(R"({"method":"Page.frameStartedNavigating","sessionId":"S1","params":{"frameId":5,"loaderId":[],"url":{}}})") +
           nul(R"({"method":"Page.frameNavigated","sessionId":"S1","params":{"frame":"T1"}})") +
           nul(R"({"method":"Page.frameNavigated","sessionId":"S1","params":{"frame":{"id":["T1"],"name":7}}})") +
           nul(R"({"method":"Page.frameStoppedLoading","sessionId":"S1","params":[1,2]})") +
           nul(R"({"method":"Page.frameStoppedLoading","sessionId":7,"params":{"frameId":"T1"}})") +
           nul(R"({"method":"Page.lifecycleEvent","sessionId":"S1","params":{"frameId":"T1","loaderId":null,"name":1}})") +
           nul(R"({"method":"Network.requestWillBeSent","sessionId":"S1","params":{"frameId":"T1","loaderId":{},"type":"Document","request":{"url":1,"headers":[],"postDataEntries":"x","hasPostData":"yes"}}})") +
           nul(R"({"method":"Page.navigatedWithinDocument","sessionId":"S1","params":{"frameId":"T1","url":5,"navigationType":[]}})") +
           nul(R"({"method":"Target.attachedToTarget","params":{"sessionId":{},"targetInfo":[],"waitingForDebugger":"no"}})") +
           nul(R"({"method":"Target.attachedToTarget","params":{"sessionId":"S2","targetInfo":{"targetId":1,"type":"page"}}})") +
           nul(R"({"method":"Target.detachedFromTarget","params":{"sessionId":1}})") +
           nul(R"({"method":"Inspector.targetCrashed","sessionId":[],"params":{}})") +
           nul(R"({"method":7,"params":{}})") + nul(R"({"params":{}})") + nul(R"({"method":null})"),
       3},
      {"unknown methods",
       nul(R"({"method":"Foo.bar","params":{"frameId":"T1"}})") +
           nul(R"({"method":"Page.somethingNew","sessionId":"S1","params":{"frameId":"T1"}})") +
           nul(R"({"method":"Page.frameStoppedLoadingSoon","sessionId":"S1","params":{"frameId":"T1"}})") +
           nul(R"({"method":"","params":{}})"),
       0},
      {"huge and odd ids",
       nul(R"({"id":18446744073709551615,"result":{}})") + nul(R"({"id":0,"result":{"x":1}})") +
           nul(R"({"id":123456789012345678901234567890,"result":{}})") + nul(R"({"id":-1,"result":{}})") +
           nul(R"({"id":1.5,"error":{}})") + nul(R"({"id":"7","result":{}})") + nul(R"({"id":null})"),
       5},
      {"events of sessions and frames nobody knows",
       nul(R"({"method":"Page.frameStoppedLoading","sessionId":"S9","params":{"frameId":"T1"}})") +
           nul(R"({"method":"Page.frameStoppedLoading","sessionId":"S1","params":{"frameId":"F404"}})") +
           nul(R"({"method":"Page.lifecycleEvent","params":{"frameId":"T1","name":"load"}})"),
       0},
      {"deep nesting", nul(deep) + nul(std::string(50000, '{')), 2},
  };
}

std::vector<std::string> navigationLines(const std::string& url, const std::string& header) {
  return {"BN2 top " + url + " hdr=X-Fault: " + header + "\r\n", "DB", "DE", "DC top " + url};
}

// The engine over two pipes, the browser's ends played by a FakeCdpPeer on a thread.
class EngineOverPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    int commands[2], events[2];
    ASSERT_EQ(::pipe2(commands, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(events, O_CLOEXEC), 0);
    // Room for a whole oversized frame, so that a test decides when the engine sees it.
    ::fcntl(events[1], F_SETPIPE_SZ, 1 << 20);
    peer_ = std::make_unique<FakeCdpPeer>(commands[0], events[1]);
    peerThread_ = std::thread([this] { peer_->run(); });
    engine_ = std::make_unique<ChromiumEngine>(std::make_unique<CdpConnection>(events[0], commands[1]), 5s);
    ASSERT_TRUE(engine_->handshake(5s));
    while (engine_->takeEvent()) {
    }
  }
  void TearDown() override {
    engine_.reset();  // the command pipe ends: the peer's run() returns
    if (peer_) peer_->stop();
    if (peerThread_.joinable()) peerThread_.join();
  }

  // Waits (without reading) until the browser's side has written this much into the pipe.
  bool waitUntilBuffered(std::size_t bytes) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    int queued = 0;
    while (::ioctl(engine_->readFd(), FIONREAD, &queued) == 0 && static_cast<std::size_t>(queued) < bytes) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return static_cast<std::size_t>(queued) >= bytes;
  }
  // A frame of 200 kB that would start a navigation of the page.
  static std::string bigFrame() {
    return nul(R"({"method":"Page.frameStartedNavigating","sessionId":"S1","params":{"frameId":"T1",)"
               R"("loaderId":"BIG","navigationType":"differentDocument","url":"http://fault.test/big?)" +
               std::string(200000, 'a') + "\"}}");
  }

  // Runs the engine until `until` shows among the events' lines; returns the lines since.
  std::vector<std::string> runUntilLine(const std::string& until) {
    std::vector<std::string> lines;
    engine_->waitFor(
        [&] {
          while (auto e = engine_->takeEvent()) lines.push_back(vl::test::eventLine(*e));
          return std::find(lines.begin(), lines.end(), until) != lines.end();
        },
        5s);
    return lines;
  }

  std::unique_ptr<FakeCdpPeer> peer_;
  std::thread peerThread_;
  std::unique_ptr<ChromiumEngine> engine_;
};

TEST_F(EngineOverPipe, GarbageIsDroppedAndTheNavigationsAroundItStillRaiseTheirEvents) {
  int n = 0;
  for (const Garbage& g : garbageCases()) {
    SCOPED_TRACE(g.name);
    const auto before = engine_->connection().stats();
    // Once between two navigations, once in the middle of one.
    const std::string first = "http://fault.test/" + std::to_string(++n);
    const std::string second = "http://fault.test/" + std::to_string(++n);
    peer_->write(g.bytes + fake::userNavigation(first, "L" + std::to_string(n - 1), {{"X-Fault", g.name}}) +
                 fake::userNavigation(second, "L" + std::to_string(n), {{"X-Fault", g.name}}, g.bytes));
    std::vector<std::string> expected = navigationLines(first, g.name);
    for (auto& l : navigationLines(second, g.name)) expected.push_back(l);
    EXPECT_EQ(runUntilLine("DC top " + second), expected);
    const auto& after = engine_->connection().stats();
    EXPECT_EQ(after.malformed - before.malformed, 2u * g.malformed);
    EXPECT_FALSE(engine_->ended());
    EXPECT_EQ(engine_->tracker().openNavigations(), 0u);
  }
  // Calls still get their replies.
  EXPECT_TRUE(engine_->windowBounds().has_value());
  EXPECT_TRUE(engine_->navigate("http://fault.test/client"));
  EXPECT_EQ(runUntilLine("DC top http://fault.test/client"),
            (std::vector<std::string>{"BN2 top http://fault.test/client", "DB", "DE",
                                      "DC top http://fault.test/client"}));
}

// A frame over the connection's limit is dropped whole, and the navigation under way goes on
// (taken, the frame would replace it). Here it reaches the engine in two parts, the limit passed
// before its end has been read.
TEST_F(EngineOverPipe, AFrameOverTheLimitIsDroppedWhenItsEndComesLater) {
  engine_->connection().setMaxFrameBytes(64 * 1024);
  const std::string url = "http://fault.test/pieces";
  const std::string start = fake::userNavigationStart(url, "LP", {{"X-Fault", "big"}});
  const std::string big = bigFrame();
  peer_->write(start + big.substr(0, 100000));
  ASSERT_TRUE(waitUntilBuffered(start.size() + 100000));
  engine_->waitFor([&] { return engine_->connection().stats().oversized == 1; }, 5s);
  peer_->write(big.substr(100000) + fake::userNavigation(url, "LP", {{"X-Fault", "big"}}).substr(start.size()));
  EXPECT_EQ(runUntilLine("DC top " + url), navigationLines(url, "big"));
  EXPECT_EQ(engine_->connection().stats().oversized, 1u);
}

// The same frame, all of it in the pipe before the engine reads: the connection reads it whole
// in one go and takes it, limit or not.
TEST_F(EngineOverPipe, AFrameOverTheLimitIsDroppedWhenItArrivesWhole) {
  engine_->connection().setMaxFrameBytes(64 * 1024);
  const std::string url = "http://fault.test/whole";
  const std::string bytes = fake::userNavigation(url, "LW", {{"X-Fault", "big"}}, bigFrame());
  peer_->write(bytes);
  ASSERT_TRUE(waitUntilBuffered(bytes.size()));
  EXPECT_EQ(runUntilLine("DC top " + url), navigationLines(url, "big"));
  EXPECT_EQ(engine_->connection().stats().oversized, 1u);
}

TEST_F(EngineOverPipe, AFrameCutByTheEndOfThePipeEndsTheBrowserAndItsOpenNavigation) {
  const auto before = engine_->connection().stats();
  peer_->write(fake::userNavigationStart("http://fault.test/cut", "LX", {{"X-Fault", "cut"}}) +
                   R"({"method":"Page.frameNavigated","sessionId":"S1","params":{"frame":{"id":"T1","lo)",
               /*hangUp=*/true);
  EXPECT_EQ(runUntilLine("Quit"),
            (std::vector<std::string>{"BN2 top http://fault.test/cut hdr=X-Fault: cut\r\n", "DB", "DE",
                                      "DC top http://fault.test/cut", "Quit"}));
  EXPECT_TRUE(engine_->ended());
  EXPECT_FALSE(engine_->windowExists());
  EXPECT_EQ(engine_->connection().stats().malformed, before.malformed);  // the cut piece is never parsed
  EXPECT_FALSE(engine_->navigate("http://fault.test/after"));
  EXPECT_FALSE(engine_->hasEvents());
}

// The whole program against a stand-in browser that the launcher starts: its pipe brings a
// navigation, every kind of garbage, a navigation with garbage in its middle, and the start of
// a third navigation cut off by the browser's end.
TEST(ProgramOverGarbage, LogsEveryNavigationAndSaysOnceThatTheBrowserHasGone) {
  const std::string dir = vl::test::makeTempDir("velloc-faults-pipe");
  vl::test::ScopedEnv tmpdir("TMPDIR", dir.c_str());
  const std::string script = dir + "/script";
  std::string bytes;
  int malformed = 0;
  for (const Garbage& g : garbageCases()) {
    bytes += g.bytes;
    malformed += g.malformed;
  }
  std::string middle = bytes;
  bytes = fake::userNavigation("http://fault.test/before", "LB", {{"X-Fault", "before"}}) + bytes +
          fake::userNavigation("http://fault.test/after", "LA", {{"X-Fault", "after"}}, middle) +
          fake::userNavigationStart("http://fault.test/cut", "LC", {{"X-Fault", "cut"}}) +
          R"({"method":"Page.frameNavigated","sessionId":"S1","params":{"frame":{"id":"T1","url":"http://fa)";
  vl::test::writeFile(script, bytes);
  vl::test::ScopedEnv scriptVar(fake::kScriptVariable, script.c_str());

  vl::iexplore::EngineOptions options;
  options.executable = VELLOC_FAKE_BROWSER;
  options.profiles = vl::iexplore::ProfileStore(dir);
  options.outliveTool = false;
  options.startTimeout = 5s;
  vl::iexplore::setServerOptions(options);
  vl::iexplore::registerServer(&vl::iexplore::launchChromium);

  vl::test::BackendScope backend(vl::ui::HeadlessBackend::ClockMode::Real);
  struct Seen {
    std::string log;
    std::uint64_t malformed = 0;
    LONG pending = -99, downloads = -99;
    DWORD cookie = 1;
    bool dialogShown = false;
    std::vector<int> watchedAfterEnd{-1};
  } seen;
  vl::iexplore::ChromiumEngine* engine = nullptr;
  auto sink = [] { return vl::test::programDialog() ? vl::test::programDialog()->m_pSink : nullptr; };
  vl::test::Script steps(*backend);
  steps
      .then("the start page has loaded",
            [&] {
              engine = sink() && sink()->m_pBrowser ? vl::iexplore::chromiumEngineOf(sink()->m_pBrowser) : nullptr;
              // Also the start's click, sent once its window's sizes are answered: a reply to it
              // after the script would run into the script's cut frame.
              return engine && sink()->m_dwCookie != 0 && sink()->m_nPendingNavigations == 0 &&
                     sink()->m_nActiveDownloads == 0 && engine->connection().pendingReplies() == 0;
            },
            [&] { engine->command(fake::kPlayMethod, "{}", false); })
      .then("the browser has ended", [&] { return engine->ended() && !engine->hasEvents(); },
            [&] {
              seen.log = vl::test::logOf(vl::test::programDialog());
              seen.malformed = engine->connection().stats().malformed;
              seen.pending = sink()->m_nPendingNavigations;
              seen.downloads = sink()->m_nActiveDownloads;
              seen.cookie = sink()->m_dwCookie;
            })
      .then("the message box", [&] { return !backend->messageBoxes().empty(); },
            [&] { seen.watchedAfterEnd = backend->lastFds(); })
      .pause(2200ms)  // two more ticks of the watch
      .then("the dialog is still there", [] { return true; },
            [&] { seen.dialogShown = ::IsWindowVisible(vl::test::programDialog()->m_hWnd) != FALSE; })
      .pressEscape();
  steps.start();
  EXPECT_EQ(vl::test::runProgram(), 0);
  vl::iexplore::unregisterServer();
  vl::iexplore::setServerOptions({});

  EXPECT_TRUE(steps.finished());
  EXPECT_EQ(seen.log, vl::test::record("http://fault.test/cut", "", "X-Fault: cut\r\n") +
                          vl::test::record("http://fault.test/after", "", "X-Fault: after\r\n") +
                          vl::test::record("http://fault.test/before", "", "X-Fault: before\r\n"));
  EXPECT_EQ(seen.malformed, static_cast<std::uint64_t>(2 * malformed));
  EXPECT_EQ(seen.pending, 0);
  EXPECT_EQ(seen.downloads, 0);
  EXPECT_EQ(seen.cookie, 0u);  // OnQuit ended the subscription
  EXPECT_TRUE(seen.dialogShown);
  ASSERT_EQ(backend->messageBoxes().size(), 1u);
  EXPECT_EQ(backend->messageBoxes()[0].text, vl::test::kBrowserClosed);
  // Nothing left for the loop to watch, and it never watched a closed descriptor.
  EXPECT_TRUE(seen.watchedAfterEnd.empty());
  EXPECT_EQ(backend->waitsOnClosedFds(), 0);
  vl::test::removeTree(dir);
}

}  // namespace
