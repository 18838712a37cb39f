// A long session of the log without the browser: records added one at a time the program's way
// (read the whole text, put the record in front, write it back) to dialog 102's edit on the Qt
// backend (Qt's offscreen platform unless a display is chosen), the loop run between additions
// so that the log is shown as the program shows it (at most every 50 ms while it grows). Every
// so many records: the log's size, the process's resident memory and the heap's figures.
//   velloc_log_session [records (100000)] [every (10000)]
// The memory of the real program with its browser connection is measured by bench/browser; this
// isolates the window system, the Qt view and the allocator, and takes minutes, not an hour.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../browser/process_report.h"
#include "kernel/resources.h"
#include "log_records.h"
#include "ui_qt/qt_backend.h"
#include "user/loop.h"

namespace {

INT_PTR CALLBACK quietProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

long argument(int argc, char** argv, int i, long fallback) {
  if (argc <= i) return fallback;
  char* end = nullptr;
  const long n = std::strtol(argv[i], &end, 10);
  return (end && *end == '\0' && n > 0) ? n : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const long records = argument(argc, argv, 1, 100000);
  const long every = argument(argc, argv, 2, 10000);
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  vl::ui::qt::install(qtArgc, argv);
  HWND dlg = CreateDialogParamA(vl::kernel::moduleInstance(), MAKEINTRESOURCEA(102), nullptr, quietProc, 0);
  HWND edit = GetDlgItem(dlg, 1000);
  vl::ui::qt::settle();
  std::printf("| records | log size | VmRSS | 40 MB + 3 x log | VmHWM | heap in use | heap held | mapped blocks | s |\n"
              "|---|---|---|---|---|---|---|---|---|\n");
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i <= records; ++i) {
    if (i % every == 0) {
      vl::ui::qt::settle();
      const auto [rss, hwm] = vl::bench::residentMemory();
      const struct mallinfo2 m = mallinfo2();
      const double log = GetWindowTextLengthA(edit) / 1048576.0;
      std::printf("| %ld | %.2f MB | %.1f MB | %.1f MB | %.1f MB | %.1f MB | %.1f MB | %.1f MB | %.0f |\n", i, log,
                  rss / 1024.0, 40 + 3 * log, hwm / 1024.0, m.uordblks / 1048576.0, m.arena / 1048576.0,
                  m.hblkhd / 1048576.0,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      std::fflush(stdout);
    }
    if (i == records) break;
    CString url, post, headers;
    vl::bench::recordFor(static_cast<int>(i), &url, &post, &headers);
    vl::bench::addNavigateLog(edit, url, post, headers);
    vl::user::dispatchPending();
  }
  DestroyWindow(dlg);
  vl::ui::qt::uninstall();
  return 0;
}
