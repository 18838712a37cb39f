// The browser killed while a page is coming in: the whole program from its entry, a real
// Chromium (headless without a display), a page whose headers have come and whose body is
// still trickling in. Only the browser's own process is killed, as a crash would end it.
#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include "IEComCtrlSink.h"
#include "VellocDlg.h"
#include "fault_support.h"
#include "iexplore_chromium/engine.h"
#include "iexplore/server.h"
#include "trickle_server.h"

namespace {

using namespace std::chrono_literals;
using vl::iexplore::ChromiumEngine;
using vl::iexplore::Json;

CIEComCtrlSink* sink() {
  CVellocDlg* dlg = vl::test::programDialog();
  return dlg ? dlg->m_pSink : nullptr;
}

ChromiumEngine* engine() {
  CIEComCtrlSink* s = sink();
  return s && s->m_pBrowser ? vl::iexplore::chromiumEngineOf(s->m_pBrowser) : nullptr;
}

// Nothing in flight: the program has heard the end of every navigation and download.
bool quiet() {
  ChromiumEngine* e = engine();
  return e && sink()->m_dwCookie != 0 && !e->hasEvents() && e->tracker().openNavigations() == 0 &&
         !e->tracker().downloadOpen() && e->tracker().heldEvents() == 0 && sink()->m_nPendingNavigations == 0 &&
         sink()->m_nActiveDownloads == 0;
}

// What the page's script does when the user follows a link.
void follow(const std::string& url) {
  Json params{{"expression", "location.href = '" + url + "'"}, {"userGesture", true}};
  engine()->command("Runtime.evaluate", params.dump());
  // Events read during the call reach the program with the pipe's next message.
  engine()->connection().send("Browser.getVersion");
}

TEST(BrowserKilled, MidLoadTheProgramRunsOnKeepsItsLogAndSaysOnceThatTheBrowserHasGone) {
  const std::string dir = vl::test::makeTempDir("velloc-faults-killed");
  vl::test::ScopedEnv tmpdir("TMPDIR", dir.c_str());
  ASSERT_EQ(::mkdir((dir + "/profiles").c_str(), 0700), 0);
  vl::iexplore::EngineOptions options;
  options.profiles = vl::iexplore::ProfileStore(dir + "/profiles");
  options.extraArgs = {"--disable-backgrounding-occluded-windows"};
  options.outliveTool = false;
  vl::iexplore::setServerOptions(options);
  vl::iexplore::registerServer(&vl::iexplore::launchChromium);
  vl::test::TrickleServer server;

  vl::test::BackendScope backend(vl::ui::HeadlessBackend::ClockMode::Real);
  struct Seen {
    std::string logBeforeKill, logAfter;
    pid_t pid = -1;
    int piecesAtKill = 0;
    LONG pending = -99, downloads = -99;
    DWORD cookie = 1;
    bool dialogVisible = false;
    std::vector<int> watched{-1};
  } seen;
  vl::test::Script steps(*backend);
  steps.then("the start page has loaded", quiet, [&] { follow(server.url("/fast")); })
      .then("the first page has loaded",
            [&] { return quiet() && vl::test::logOf(vl::test::programDialog()).find("/fast") != std::string::npos; },
            [&] { follow(server.url("/slow")); })
      .then("the slow page is coming in",
            [&] {
              return server.piecesSent() >= 3 &&
                     vl::test::logOf(vl::test::programDialog()).find("/slow") != std::string::npos;
            },
            [&] {
              seen.logBeforeKill = vl::test::logOf(vl::test::programDialog());
              seen.pid = engine()->pid();
              seen.piecesAtKill = server.piecesSent();
              ::kill(seen.pid, SIGKILL);
            })
      .then("the message box", [&] { return !backend->messageBoxes().empty(); }, [] {}, 10s)
      .pause(2200ms)  // two more ticks of the watch
      .then("", [] { return true; },
            [&] {
              seen.logAfter = vl::test::logOf(vl::test::programDialog());
              seen.pending = sink()->m_nPendingNavigations;
              seen.downloads = sink()->m_nActiveDownloads;
              seen.cookie = sink()->m_dwCookie;
              seen.dialogVisible = ::IsWindowVisible(vl::test::programDialog()->m_hWnd) != FALSE;
              seen.watched = backend->lastFds();
            })
      .pressEscape();
  steps.start();
  const int code = vl::test::runProgram();
  vl::iexplore::unregisterServer();
  vl::iexplore::setServerOptions({});
  if (seen.pid > 0) ::kill(-seen.pid, SIGKILL);  // whatever the browser had started

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(steps.finished());
  EXPECT_GE(seen.piecesAtKill, 3);
  // Every record written before the kill is still there, and nothing was added after it.
  EXPECT_EQ(seen.logAfter, seen.logBeforeKill);
  EXPECT_EQ(seen.logBeforeKill, vl::test::record(server.url("/slow")) + vl::test::record(server.url("/fast")));
  ASSERT_EQ(backend->messageBoxes().size(), 1u);
  EXPECT_EQ(backend->messageBoxes()[0].text, vl::test::kBrowserClosed);
  EXPECT_TRUE(seen.dialogVisible);
  // The load under way ended with the browser; the subscription ended with its OnQuit.
  EXPECT_EQ(seen.pending, 0);
  EXPECT_EQ(seen.downloads, 0);
  EXPECT_EQ(seen.cookie, 0u);
  // The loop lets go of the browser's pipe and never waits on a closed descriptor.
  EXPECT_TRUE(seen.watched.empty());
  EXPECT_EQ(backend->waitsOnClosedFds(), 0);
  vl::test::removeTree(dir);
}

}  // namespace
