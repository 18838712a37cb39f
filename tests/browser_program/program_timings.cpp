// How long the program takes with the real browser (headless when there is no display), in a
// number of fresh rounds: from the tracker dialog's creation (the program's start) to the start
// page's DocumentComplete reaching the dialog, and from Navigate2 of a small page served on
// 127.0.0.1 to its DocumentComplete. Not a test: it prints what it measured.
//
//   browser_program_timings [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "IEComCtrlSink.h"
#include "VellocDlg.h"
#include "http_server.h"
#include "iexplore/server.h"
#include "program_harness.h"
#include "recorded_notifications.h"
#include "ui/headless.h"

namespace {

using namespace std::chrono_literals;
using vl::test::Notification;
using vl::test::notifications;

double ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Series {
  const char* name;
  std::vector<double> values;
  void print() {
    if (values.empty()) {
      std::printf("%-52s no value\n", name);
      return;
    }
    std::sort(values.begin(), values.end());
    std::printf("%-52s median %7.1f ms  min %7.1f  max %7.1f  (n=%zu)\n", name, values[values.size() / 2],
                values.front(), values.back(), values.size());
  }
};

std::size_t documentCompletes() {
  std::size_t n = 0;
  for (const auto& x : notifications()) n += x.kind == Notification::DocumentComplete;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  Series toReady{"spawn to the browser ready (engine)", {}};
  Series toCreated{"program start to the dialog created", {}};
  Series toStartPage{"program start to the start page's DocumentComplete", {}};
  Series smallPage{"Navigate2 of a small page to its DocumentComplete", {}};
  int failures = 0;

  for (int round = 0; round < rounds; ++round) {
    const std::string dir = vl::test::makeTempDir("velloc-program-timing");
    {
      vl::test::ScopedEnv tmp("TMPDIR", dir.c_str());
      ::mkdir((dir + "/profiles").c_str(), 0700);
      vl::test::HttpServer server;
      server.page("/small", "<html><head><title>small</title></head><body><p>A small page.</p></body></html>");
      auto backend = vl::ui::installHeadless(vl::ui::HeadlessBackend::ClockMode::Real);
      vl::iexplore::setServerOptions(vl::test::browserOptions(dir + "/profiles"));
      vl::iexplore::registerServer(&vl::iexplore::launchChromium);
      notifications().clear();

      std::optional<vl::test::BrowserProcess> browser;
      {
        vl::test::ProgramRun run;
        const bool created = run.start();
        const auto createdAt = std::chrono::steady_clock::now();
        browser = run.browser();
        if (!created || !browser || !run.runUntil([] { return documentCompletes() > 0; }, 30s)) {
          ++failures;
        } else {
          toCreated.values.push_back(ms(createdAt - run.startedAt()));
          toStartPage.values.push_back(ms(notifications().back().at - run.startedAt()));
          toReady.values.push_back(std::chrono::duration<double, std::milli>(run.engine()->timings().toReady).count());
          run.settle();

          const std::size_t before = documentCompletes();
          const std::string ascii = server.url("/small");
          const std::u16string url(ascii.begin(), ascii.end());
          VARIANT vUrl, vEmpty;
          VariantInit(&vUrl);
          VariantInit(&vEmpty);
          vUrl.vt = VT_BSTR;
          vUrl.bstrVal = SysAllocString(url.c_str());
          const auto asked = std::chrono::steady_clock::now();
          run.sink()->m_pBrowser->Navigate2(&vUrl, &vEmpty, &vEmpty, &vEmpty, &vEmpty);
          VariantClear(&vUrl);
          if (run.runUntil([&] { return documentCompletes() > before; }, 10s))
            smallPage.values.push_back(ms(notifications().back().at - asked));
          else
            ++failures;
          run.settle();
        }
        run.stop();
      }
      if (browser) vl::test::killBrowser(*browser);
      vl::iexplore::setServerOptions({});
      vl::user::resetWindowSystem();
      vl::user::setBackend(nullptr);
    }
    vl::iexplore::ProfileStore::removeTree(dir);
  }

  std::printf("%d rounds, %s\n", rounds, std::getenv("DISPLAY") ? "with a display" : "headless");
  toReady.print();
  toCreated.print();
  toStartPage.print();
  smallPage.print();
  if (failures) std::printf("%d rounds failed\n", failures);
  return failures ? 1 : 0;
}
