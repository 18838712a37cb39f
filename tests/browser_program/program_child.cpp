// The program as its own process, for the tests of what outlives it: the tracker dialog run
// modally from the process entry (headless desktop, real clock, real browser). Once the start
// page has completed, it writes "<browser pid> <start time> <profile directory>" to the report
// file and ends as its user would, with Esc. With "outlive", its browser is one that outlives
// it whether or not it has a window (by default only a browser with a window does).
//
//   browser_program_child <profile root> <report file> [outlive]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

#include "IEComCtrlSink.h"
#include "VellocApp.h"
#include "VellocDlg.h"
#include "iexplore/server.h"
#include "iexplore_chromium/engine.h"
#include "program_harness.h"
#include "recorded_notifications.h"
#include "ui/headless.h"
#include "user/input.h"

namespace {

using namespace std::chrono_literals;

bool startPageCompleted() {
  for (const auto& n : vl::test::notifications())
    if (n.kind == vl::test::Notification::DocumentComplete) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "outlive")) {
    std::fprintf(stderr, "usage: %s <profile root> <report file> [outlive]\n", argv[0]);
    return 2;
  }
  const std::string reportPath = argv[2];
  auto backend = vl::ui::installHeadless(vl::ui::HeadlessBackend::ClockMode::Real);
  auto options = vl::test::browserOptions(argv[1]);
  if (argc == 4) options.outliveTool = true;
  vl::iexplore::setServerOptions(options);
  vl::iexplore::registerServer(&vl::iexplore::launchChromium);

  bool reported = false;
  const auto giveUp = std::chrono::steady_clock::now() + 30s;
  std::function<void()> watch = [&] {
    auto* dlg = static_cast<CVellocDlg*>(theApp.m_pMainWnd);
    CIEComCtrlSink* sink = dlg ? dlg->m_pSink : nullptr;
    if (sink && sink->m_pBrowser && startPageCompleted()) {
      if (auto* engine = vl::iexplore::chromiumEngineOf(sink->m_pBrowser)) {
        if (auto b = vl::test::BrowserProcess::of(engine->pid(), engine->profileDir())) {
          std::ofstream(reportPath) << b->pid << ' ' << b->startTime << ' ' << b->profileDir << '\n';
          reported = true;
        }
      }
      vl::user::input::pressKey(VK_ESCAPE);
      return;
    }
    if (std::chrono::steady_clock::now() > giveUp) {
      vl::user::input::pressKey(VK_ESCAPE);
      return;
    }
    backend->after(20ms, watch);
  };
  backend->after(20ms, watch);

  char* args[] = {argv[0], nullptr};
  const int code = AfxWinMain(1, args);
  return reported ? code : 3;
}
