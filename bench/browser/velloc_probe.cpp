// The benchmark's build of the program: Velloc itself, unchanged (its own entry, Qt windows, the
// real browser server), except that the dialog's two browser notifications, which the program
// ignores (app/BrowserNotifications.cpp), are replaced by these. They tell the harness when a
// top-level document has loaded as the program sees it, and drive the next load.
//
// Set up from the environment by the harness (browser_bench.cpp):
//   VELLOC_BENCH_REPORT_FD  the descriptor the report lines go to
//   VELLOC_BENCH_URL        a URL with "{n}" for the load's number; unset: the start page only
//   VELLOC_BENCH_LOADS      how many loads, one after the other
//   VELLOC_BENCH_PAUSE_MS   the pause between the start page and the first load
//   VELLOC_BENCH_MEM_EVERY  a memory line every this many loads (0: only at the end)
//
// With each memory line go two of responsiveness, since the previous one:
//   lag    the longest wait of a 10 ms Qt timer beyond its period: the longest time the
//          window did not answer (the loop was busy, Qt saw no event)
//   shown  the longest time from a record's arrival (the program's SetWindowText on the log)
//          to the log's next paint
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "IEComCtrlSink.h"
#include "VellocApp.h"
#include "VellocDlg.h"
#include "iexplore/server.h"
#include "iexplore_chromium/engine.h"
#include "process_report.h"
#include "ui_qt/qt_backend.h"
#include "user/loop.h"

namespace {

// The process entry finds the application object by its construction; nothing refers to it, so
// without this reference it would stay in the program's archive.
__attribute__((used)) CWinApp* const g_app = &theApp;

using vl::bench::cpuTime;
using vl::bench::envNumber;
using vl::bench::nowNs;
using vl::bench::residentMemory;

// The window's answers: a timer's lateness, and how long a new record waits to be painted.
class Responsiveness : public QObject {
 public:
  static Responsiveness& instance() {
    static Responsiveness* r = new Responsiveness;
    return *r;
  }

  void watch(HWND edit) {
    if (edit_) return;
    edit_ = edit;
    editProc_ = reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(edit, GWLP_WNDPROC));
    ::SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Responsiveness::editProc));
    if (auto* view = qobject_cast<QAbstractScrollArea*>(vl::ui::qt::widgetFor(edit))) view->viewport()->installEventFilter(this);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    lastTick_ = vl::bench::nowNs();
    timer_.start();
  }

  // "lag <max ms> <ticks late by over 50 ms> <ticks>" and "shown <max ms> <p99 ms> <records>",
  // for the time since the last report.
  std::pair<std::string, std::string> report() {
    char lag[96], shown[96];
    std::snprintf(lag, sizeof lag, "%.1f %ld %ld", maxLateNs_ / 1e6, lateOver50_, ticks_);
    std::vector<long long> w = waits_;
    std::sort(w.begin(), w.end());
    const double p99 = w.empty() ? 0 : w[std::min(w.size() - 1, w.size() * 99 / 100)] / 1e6;
    std::snprintf(shown, sizeof shown, "%.1f %.1f %zu", w.empty() ? 0 : w.back() / 1e6, p99, w.size());
    maxLateNs_ = 0;
    lateOver50_ = ticks_ = 0;
    waits_.clear();
    return {lag, shown};
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && pendingSince_ > 0) {
      const long long t = vl::bench::nowNs();
      for (long long arrived : arrivals_) waits_.push_back(t - arrived);
      arrivals_.clear();
      pendingSince_ = 0;
    }
    return false;
  }

 private:
  static constexpr int kTickMs = 10;

  static LRESULT CALLBACK editProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    Responsiveness& r = instance();
    if (msg == WM_SETTEXT) {
      const long long t = vl::bench::nowNs();
      r.arrivals_.push_back(t);
      if (r.pendingSince_ == 0) r.pendingSince_ = t;
    }
    return ::CallWindowProcA(r.editProc_, h, msg, wParam, lParam);
  }

  void tick() {
    const long long t = vl::bench::nowNs();
    const long long late = t - lastTick_ - kTickMs * 1'000'000LL;
    lastTick_ = t;
    ++ticks_;
    maxLateNs_ = std::max(maxLateNs_, late);
    if (late > 50'000'000LL) ++lateOver50_;
  }

  HWND edit_ = nullptr;
  WNDPROC editProc_ = nullptr;
  QTimer timer_;
  long long lastTick_ = 0;
  long long maxLateNs_ = 0;
  long lateOver50_ = 0, ticks_ = 0;
  long long pendingSince_ = 0;
  std::vector<long long> arrivals_;
  std::vector<long long> waits_;
};

class Probe {
 public:
  static Probe& instance() {
    static Probe probe;
    return probe;
  }

  void documentComplete(CVellocDlg* dlg, const CString& url) {
    const long long t = nowNs();
    const std::string_view u(url.GetString(), (size_t)url.GetLength());
    if (!started_) {
      started_ = true;
      dlg_ = dlg;
      if (auto* engine = vl::iexplore::chromiumEngineOf(dlg->m_pSink ? dlg->m_pSink->m_pBrowser : nullptr))
        report("browser " + std::to_string(engine->pid()) + " " + engine->profileDir());
      report("start " + std::to_string(t) + " " + std::string(u));
      report("cpu start " + cpuTime());
      Responsiveness::instance().watch(dlg->GetDlgItem(IDC_EDIT_LOG)->m_hWnd);
      memory(0);
      if (template_.empty() || loads_ <= 0) {
        finish();
        return;
      }
      arm(pauseMs_ > 0 ? pauseMs_ * 1'000'000LL : 1);
      return;
    }
    if (current_ > 0 && u == urlOf(current_)) {
      report("load " + std::to_string(current_) + " " + std::to_string(begun_) + " " + std::to_string(t));
      if (memEvery_ > 0 && current_ % memEvery_ == 0 && current_ != loads_) memory(current_);
      if (current_ >= loads_) {
        finish();
        return;
      }
      arm(1);  // the next load, from the loop rather than from inside the event
      return;
    }
    report("note unexpected-complete " + std::string(u));
  }

  void refresh(const CString& url) { report("note refresh " + std::string(url.GetString(), (size_t)url.GetLength())); }

 private:
  Probe() {
    reportFd_ = (int)envNumber("VELLOC_BENCH_REPORT_FD", -1);
    if (const char* t = std::getenv("VELLOC_BENCH_URL")) template_ = t;
    loads_ = envNumber("VELLOC_BENCH_LOADS", 0);
    pauseMs_ = envNumber("VELLOC_BENCH_PAUSE_MS", 0);
    memEvery_ = envNumber("VELLOC_BENCH_MEM_EVERY", 0);
  }

  std::string urlOf(long n) const {
    std::string url = template_;
    const std::size_t at = url.find("{n}");
    if (at != std::string::npos) url.replace(at, 3, std::to_string(n));
    return url;
  }

  void report(const std::string& line) { vl::bench::reportLine(reportFd_, line); }

  // Records are counted by their separator line, which follows every record.
  void memory(long loads) {
    long records = 0;
    std::size_t size = 0;
    {
      // The probe's own copy of the log is let go before the memory is read.
      CWnd* edit = dlg_->GetDlgItem(IDC_EDIT_LOG);
      CString log;
      if (edit) edit->GetWindowText(log);
      const std::string_view text(log.GetString(), (size_t)log.GetLength());
      size = text.size();
      for (std::size_t at = text.find("=================================\r\n"); at != std::string_view::npos;
           at = text.find("=================================\r\n", at + 1))
        ++records;
    }
    const auto [rss, hwm] = residentMemory();
    report("mem " + std::to_string(loads) + " " + std::to_string(records) + " " + std::to_string(size) + " " +
           std::to_string(rss) + " " + std::to_string(hwm));
    const auto [lag, shown] = Responsiveness::instance().report();
    report("lag " + std::to_string(loads) + " " + lag);
    report("shown " + std::to_string(loads) + " " + shown);
  }

  void arm(long long delayNs) {
    if (timerFd_ < 0) {
      timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
      if (timerFd_ < 0) {
        report("error timerfd: " + std::string(std::strerror(errno)));
        finish();
        return;
      }
      vl::user::watchFd(timerFd_, [this] {
        std::uint64_t expirations = 0;
        if (::read(timerFd_, &expirations, sizeof expirations) != (ssize_t)sizeof expirations) return;
        next();
      });
    }
    itimerspec spec{};
    spec.it_value.tv_sec = (time_t)(delayNs / 1'000'000'000LL);
    spec.it_value.tv_nsec = (long)(delayNs % 1'000'000'000LL);
    ::timerfd_settime(timerFd_, 0, &spec, nullptr);
  }

  // The next load, through the browser's Navigate2 as an automation client calls it.
  void next() {
    IWebBrowser2* browser = dlg_->m_pSink ? dlg_->m_pSink->m_pBrowser : nullptr;
    if (browser == nullptr) {
      report("error no browser");
      finish();
      return;
    }
    ++current_;
    const std::string url = urlOf(current_);
    VARIANT vURL, vFlags, vTarget, vPost, vHeaders;
    VariantInit(&vURL);
    VariantInit(&vFlags);
    VariantInit(&vTarget);
    VariantInit(&vPost);
    VariantInit(&vHeaders);
    vURL.vt = VT_BSTR;
    vURL.bstrVal = CString(url.c_str()).AllocSysString();
    begun_ = nowNs();
    const HRESULT hr = browser->Navigate2(&vURL, &vFlags, &vTarget, &vPost, &vHeaders);
    VariantClear(&vURL);
    if (FAILED(hr)) {
      report("error Navigate2 failed for " + url);
      finish();
    }
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    report("cpu end " + cpuTime());
    if (current_ > 0) memory(current_);
    // What the browser server still keeps of frames: it should not grow with the loads.
    if (auto* engine = vl::iexplore::chromiumEngineOf(dlg_->m_pSink ? dlg_->m_pSink->m_pBrowser : nullptr))
      report("state " + std::to_string(engine->tracker().frameCount()) + " " +
             std::to_string(engine->tracker().openNavigations()));
    report("done");
    if (timerFd_ >= 0) {
      vl::user::unwatchFd(timerFd_);
      ::close(timerFd_);
      timerFd_ = -1;
    }
    // As the close box would: the dialog ends, the program returns, the browser stays.
    ::PostMessage(dlg_->m_hWnd, WM_CLOSE, 0, 0);
  }

  int reportFd_ = -1;
  std::string template_;
  long loads_ = 0;
  long pauseMs_ = 0;
  long memEvery_ = 0;
  CVellocDlg* dlg_ = nullptr;
  bool started_ = false;
  bool finished_ = false;
  long current_ = 0;
  long long begun_ = 0;
  int timerFd_ = -1;
};

}  // namespace

void CVellocDlg::OnBrowserRefresh(CString url, CString, CString) { Probe::instance().refresh(url); }

void CVellocDlg::OnBrowserDocumentComplete(CString url) { Probe::instance().documentComplete(this, url); }
