// A long session: 10,000 navigations (pages, frames, posts, and reloads among them) through the
// real browser connection and dialog, the browser double raising the events. The log keeps every
// record, the counters balance, and the heap grows by the log's own text and nothing per
// navigation. Under the sanitizer configuration LeakSanitizer checks the exit as well.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count (g++ ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "IEComCtrlSink.h"
#include "base/big_blocks.h"
#include "VellocDlg.h"
#include "browser_double.h"
#include "fault_support.h"
#include "user/input.h"

namespace {

using namespace std::chrono_literals;

// Bytes the program holds on the heap now, and in the big blocks that texts of a megabyte and
// more take (those kept for reuse are not in use).
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  const std::size_t heap = __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  const std::size_t heap = m.uordblks + m.hblkhd;  // small chunks in use, and the large ones mapped on their own
#endif
  return heap + vl::base::bigBlockBytesInUse();
}

// Every record copies the whole log, so the session's cost grows with the square of its length:
// 10,000 take about 6 s here, but 35 s under the address sanitizer, whose allocator maps and
// unmaps every large block; there 3,000 (about 3 s) keep the measurement as telling (a leftover
// of 100 bytes a navigation would still be 300 kB against a bound of 88 kB).
// VELLOC_FAULT_NAVIGATIONS sets the count (valgrind wants fewer still).
int navigationCount() {
  const char* env = std::getenv("VELLOC_FAULT_NAVIGATIONS");
  const int n = env ? std::atoi(env) : 0;
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kDefault = 3000;
#else
  constexpr int kDefault = 10000;
#endif
  return n > 0 ? n : kDefault;
}

struct Measured {
  int navigations = 0;
  bool heapCounted = false;  // valgrind's allocator reports nothing: the heap is then not measured
  std::size_t expectedLog = 0;  // the bytes of every record the navigations should have added
  std::size_t log = 0;
  bool logStartsRight = false, logEndsRight = false;
  std::ptrdiff_t heapWithLog = 0;     // after the navigations, against before them
  std::ptrdiff_t heapWithoutLog = 0;  // the same once the log's text is let go
  LONG pending = -99, downloads = -99;
  BOOL refreshing = TRUE;
  double seconds = 0;
};

TEST(ManyNavigations, TheLogKeepsEveryRecordAndTheHeapGrowsByTheLogAlone) {
  // No window-change log in the backend: it grows with every write of the log's text.
  vl::test::BackendScope backend(vl::ui::HeadlessBackend::ClockMode::Virtual, /*keepEventLog=*/false);
  vl::test::ScopedBrowserDouble browser;
  Measured m;
  m.navigations = navigationCount();

  backend->at(100ms, [&] {
    vl::test::BrowserDouble* b = browser.last();
    CVellocDlg* dlg = vl::test::programDialog();
    HWND edit = ::GetDlgItem(dlg->m_hWnd, IDC_EDIT_LOG);
    b->settle();  // the start page
    const std::string post = "q=\xC7\xD1\xB1\xDB&id=12345";
    const std::u16string postHeaders = u"Content-Type: application/x-www-form-urlencoded\r\n";
    std::size_t added = 0;
    auto navigate = [&](int i) {
      const std::string url = "http://127.0.0.1:8080/pages/item" + std::to_string(i) + ".html";
      const std::u16string url16(url.begin(), url.end());
      if (i % 10 == 9) {
        b->navigateFrame(i % 3, url16, u"side");
        added += 80 + url.size() + 4;
      } else if (i % 7 == 0) {
        b->navigatePage(url16, &post, postHeaders);
        added += 80 + url.size() + post.size() + postHeaders.size();
      } else {
        b->navigatePage(url16);
        added += 80 + url.size();
      }
      if (i % 100 == 50) b->reload();  // a refresh: no record
    };
    // Setting the edit's text to this frees the text before it; an empty text would not (a
    // string keeps its buffer when it takes a short one).
    const std::string filler(64, '-');
    // Whatever is made once (first uses, caches) is made before the measurement starts.
    for (int i = 0; i < 100; ++i) navigate(i);
    ::SetWindowTextA(edit, filler.c_str());
    added = filler.size();
    const std::size_t before = heapInUse();
    m.heapCounted = before > 0;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < m.navigations; ++i) navigate(100 + i);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    m.heapWithLog = static_cast<std::ptrdiff_t>(heapInUse() - before);
    m.expectedLog = added;
    {
      const std::string log = vl::test::logOf(dlg);
      m.log = log.size();
      const std::string last = "http://127.0.0.1:8080/pages/item" + std::to_string(99 + m.navigations) + ".html";
      m.logStartsRight = log.rfind(" URL:" + last + "\r\n", 0) == 0;
      const std::string first = vl::test::record("http://127.0.0.1:8080/pages/item100.html") + filler;
      m.logEndsRight = log.size() >= first.size() && log.compare(log.size() - first.size(), first.size(), first) == 0;
    }
    m.pending = dlg->m_pSink->m_nPendingNavigations;
    m.downloads = dlg->m_pSink->m_nActiveDownloads;
    m.refreshing = dlg->m_pSink->m_bRefreshing;
    ::SetWindowTextA(edit, filler.c_str());
    m.heapWithoutLog = static_cast<std::ptrdiff_t>(heapInUse() - before);
    vl::user::input::pressKey(VK_ESCAPE);
  });
  EXPECT_EQ(vl::test::runProgram(), 0);

  std::printf("%d navigations in %.2f s; log %zu bytes; heap +%td bytes with the log, %+td without\n",
              m.navigations, m.seconds, m.log, m.heapWithLog, m.heapWithoutLog);
  ::testing::Test::RecordProperty("navigations", m.navigations);
  ::testing::Test::RecordProperty("milliseconds", static_cast<int>(m.seconds * 1000));
  ::testing::Test::RecordProperty("log_bytes", static_cast<int>(m.log));

  // Every record is there, newest first, the first one last.
  EXPECT_EQ(m.log, m.expectedLog);
  EXPECT_TRUE(m.logStartsRight);
  EXPECT_TRUE(m.logEndsRight);
  EXPECT_EQ(m.pending, 0);
  EXPECT_EQ(m.downloads, 0);
  EXPECT_FALSE(m.refreshing);
  EXPECT_EQ(browser.outsideRefs(), 0u);
  if (!m.heapCounted) {
    std::printf("the heap cannot be measured here; the leak check at exit stands alone\n");
    return;
  }
  // The log's text lives in the edit, with at most one more copy of it about.
  const auto log = static_cast<std::ptrdiff_t>(m.log);
  EXPECT_GE(m.heapWithLog - m.heapWithoutLog, log - 4096);  // less the filler it replaced
  EXPECT_LE(m.heapWithLog - m.heapWithoutLog, 2 * log + 64 * 1024);
  // Without the log, nothing is left of the navigations: 8 bytes each on average would show a
  // leftover of 80 kB at 10,000; a leak of 100 bytes each would be a megabyte.
  EXPECT_LE(m.heapWithoutLog, 64 * 1024 + 8 * static_cast<std::ptrdiff_t>(m.navigations));
}

}  // namespace
