// The cost of one addition to the log, the way the program adds one (read the whole text,
// put the record in front, write the whole text back), on dialog 102's edit:
//   Qt    with the Qt backend showing it (Qt's offscreen platform unless a display is chosen)
//   Plain the window system alone, nothing shown: the program's algorithm and the window
//         system's own copy of the text
//   Copy  copying the log's text once, the part of the cost that must grow with the log
// Each at 10, 1,000, 10,000 and 100,000 records; the log is put back to its size every few
// additions.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "kernel/resources.h"
#include "log_records.h"
#include "ui_qt/qt_backend.h"
#include "user/backend.h"

namespace {

using vl::bench::addNavigateLog;
using vl::bench::logOf;
using vl::bench::recordFor;

constexpr int kAddsPerReset = 8;

INT_PTR CALLBACK quietProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

struct Dialogs {
  HWND qt = nullptr, plain = nullptr;
};

Dialogs& dialogs() {
  static Dialogs d = [] {
    Dialogs r;
    // The plain one is made while no presentation backend listens, so Qt never mirrors it.
    r.plain = CreateDialogParamA(vl::kernel::moduleInstance(), MAKEINTRESOURCEA(102), nullptr, quietProc, 0);
    static int argc = 1;
    static char name[] = "velloc_bench_log";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    vl::ui::qt::install(argc, argv);
    r.qt = CreateDialogParamA(vl::kernel::moduleInstance(), MAKEINTRESOURCEA(102), nullptr, quietProc, 0);
    vl::ui::qt::settle();
    return r;
  }();
  return d;
}

void addRecords(benchmark::State& state, HWND dlg, bool settle) {
  const int records = static_cast<int>(state.range(0));
  HWND edit = GetDlgItem(dlg, 1000);
  const CString base = logOf(records);
  CString url, post, headers;
  recordFor(records, &url, &post, &headers);
  int added = kAddsPerReset;
  for (auto _ : state) {
    if (added == kAddsPerReset) {
      state.PauseTiming();
      SetWindowTextA(edit, base);
      if (settle) vl::ui::qt::settle();
      added = 0;
      state.ResumeTiming();
    }
    addNavigateLog(edit, url, post, headers);
    if (settle) vl::ui::qt::settle();  // shown: converted, inserted, laid out and painted
    ++added;
  }
  state.counters["log_bytes"] = static_cast<double>(base.GetLength());
}

void BM_AddRecord_Qt(benchmark::State& state) { addRecords(state, dialogs().qt, true); }
void BM_AddRecord_Plain(benchmark::State& state) { addRecords(state, dialogs().plain, false); }

void BM_CopyLogOnce(benchmark::State& state) {
  const CString base = logOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string copy(static_cast<LPCSTR>(base), static_cast<size_t>(base.GetLength()));
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["log_bytes"] = static_cast<double>(base.GetLength());
}

BENCHMARK(BM_AddRecord_Qt)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddRecord_Plain)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyLogOnce)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
