// The Qt backend on Qt's offscreen platform: real widgets, no display.
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "base/big_blocks.h"
#include "base/codepage.h"
#include "display_text.h"
#include "edit_view.h"
#include "icons.h"
#include "kernel/resources.h"
#include "program_text.h"
#include "ui_qt/qt_backend.h"
#include "user/backend.h"
#include "user/input.h"
#include "user/inspect.h"
#include "user/loop.h"
#include "views.h"

namespace {

using namespace std::chrono_literals;

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    vl::ui::qt::install(argc_, argv_);
  }
  void TearDown() override { vl::ui::qt::uninstall(); }

 private:
  int argc_ = 1;
  char name_[16] = "ui_qt_tests";
  char* argv_[2] = {name_, nullptr};
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// What the dialog procedure saw.
struct Seen {
  std::vector<WPARAM> commands;
  std::vector<WPARAM> sysCommands;
};
Seen* g_seen = nullptr;

INT_PTR CALLBACK recordingProc(HWND, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && g_seen && HIWORD(wParam) == BN_CLICKED) {  // not the edit's EN_ notifications
    g_seen->commands.push_back(LOWORD(wParam));
    return TRUE;
  }
  if (msg == WM_SYSCOMMAND && g_seen) {
    g_seen->sysCommands.push_back(wParam & 0xFFF0);
    if ((wParam & 0xFFF0) == 0x0010) return TRUE;
  }
  return FALSE;
}

class QtBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = &seen_;
    // The program's own dialog 102 from its resources: the tracker dialog and its log edit.
    dlg_ = CreateDialogParamA(vl::kernel::moduleInstance(), MAKEINTRESOURCEA(102), nullptr, recordingProc, 0);
    ASSERT_NE(dlg_, nullptr);
    edit_ = GetDlgItem(dlg_, 1000);
    ASSERT_NE(edit_, nullptr);
    vl::ui::qt::settle();
  }
  void TearDown() override {
    for (HWND h : vl::user::topLevelWindows()) DestroyWindow(h);
    vl::ui::qt::settle();
    g_seen = nullptr;
  }

  vl::ui::qt::EditView* qtEdit() { return dynamic_cast<vl::ui::qt::EditView*>(vl::ui::qt::widgetFor(edit_)); }
  QWidget* qtDialog() { return vl::ui::qt::widgetFor(dlg_); }
  // Runs the window system's loop (and so Qt's) until pred holds, for at most a second.
  bool runFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 1000ms) {
    return vl::user::runUntil(pred, vl::user::now() + limit);
  }
  std::string logBytes() {
    std::string s(static_cast<size_t>(GetWindowTextLengthA(edit_)) + 1, '\0');
    s.resize(static_cast<size_t>(GetWindowTextA(edit_, s.data(), static_cast<int>(s.size()))));
    return s;
  }
  static QString plain(const std::string& bytes) {
    QString s = vl::ui::qt::displayText(bytes);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
  }

  Seen seen_;
  HWND dlg_ = nullptr;
  HWND edit_ = nullptr;
};

TEST_F(QtBackendTest, TheTrackerDialogIsATopmostWindowWithItsCaptionIconsAndControls) {
  SendMessageA(dlg_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(LoadIconA(vl::kernel::moduleInstance(), MAKEINTRESOURCEA(128))));
  vl::ui::qt::settle();
  QWidget* top = qtDialog();
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(top->isWindow());
  EXPECT_EQ(top->windowTitle(), QStringLiteral("Velloc - BeforeNavigate"));
  EXPECT_TRUE(top->windowFlags() & Qt::WindowStaysOnTopHint);  // DS_SYSMODAL
  EXPECT_TRUE(top->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(top->isVisible());
  // The icon group's sizes, for the desktop to choose from.
  const QList<QSize> sizes = top->windowIcon().availableSizes();
  for (int s : {16, 24, 32, 48}) EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
  // The client area is the widget; the window's origin is where the window system put it.
  RECT wr, cr;
  GetWindowRect(dlg_, &wr);
  GetClientRect(dlg_, &cr);
  EXPECT_EQ(top->pos(), QPoint(wr.left, wr.top));
  EXPECT_EQ(top->size(), QSize(cr.right, cr.bottom));
  // Controls at their window rectangles, in client coordinates; the hidden button stays hidden.
  QWidget* edit = qtEdit();
  ASSERT_NE(edit, nullptr);
  RECT er;
  GetWindowRect(edit_, &er);
  POINT origin{0, 0};
  ClientToScreen(dlg_, &origin);
  EXPECT_EQ(edit->geometry(), QRect(er.left - origin.x, er.top - origin.y, er.right - er.left, er.bottom - er.top));
  EXPECT_TRUE(edit->isVisible());
  QWidget* ok = vl::ui::qt::widgetFor(GetDlgItem(dlg_, IDOK));
  ASSERT_NE(ok, nullptr);
  EXPECT_FALSE(ok->isVisible());
  // A move by the program moves the window.
  MoveWindow(dlg_, 300, 200, 400, 300, TRUE);
  vl::ui::qt::settle();
  GetClientRect(dlg_, &cr);
  EXPECT_EQ(top->pos(), QPoint(300, 200));
  EXPECT_EQ(top->size(), QSize(cr.right, cr.bottom));
}

// A record as the program writes it, numbered.
std::string record(int i, const std::string& post = "") {
  return vl::test::record("http://127.0.0.1/page" + std::to_string(i), post);
}

// Records from..to-1, newest (the highest) first.
std::string records(int from, int to) {
  std::string log;
  for (int i = to - 1; i >= from; --i) log += record(i, i % 3 == 0 ? "q=\xC7\xD1\xB1\xDB" : "");
  return log;
}

// Bytes the process holds on the heap now, and in big blocks (texts of a megabyte and more).
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  const std::size_t heap = __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  const std::size_t heap = m.uordblks + m.hblkhd;
#endif
  return heap + vl::base::bigBlockBytesInUse();
}

// Paints of the whole viewport: a showing of the text (the caret's blinking repaints its own
// rectangle only).
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* viewport) : viewport_(viewport) { viewport->installEventFilter(this); }
  int full = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && static_cast<QPaintEvent*>(event)->rect() == viewport_->rect()) ++full;
    return false;
  }

 private:
  QWidget* viewport_;
};

TEST_F(QtBackendTest, TheLogShowsItsLinesWithKoreanAndTheNewestOnTop) {
  auto* e = qtEdit();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(e->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);  // WS_HSCROLL: no wrapping

  std::string log;
  const char* posts[] = {"", "q=\xC7\xD1\xB1\xDB", "x=%s&y=\x80\xFF"};  // Korean, and bytes that are no CP949
  for (int i = 0; i < 3; ++i) {
    log = record(i, posts[i]) + log;
    SetWindowTextA(edit_, log.c_str());
    vl::ui::qt::settle();
    const QStringList expected = plain(log).split(QLatin1Char('\n'));
    ASSERT_EQ(e->lineCount(), static_cast<size_t>(expected.size()));
    for (qsizetype l = 0; l < expected.size(); ++l) EXPECT_EQ(e->lineText(static_cast<size_t>(l)), expected[l]) << l;
    EXPECT_EQ(e->firstVisibleLine(), 0u);
    EXPECT_EQ(e->lineText(0), QStringLiteral(" URL:http://127.0.0.1/page%1").arg(i));
  }
  EXPECT_EQ(e->lineText(6), QString::fromUtf16(u" PostData:q=\uD55C\uAE00"));
  EXPECT_EQ(e->lineText(1), QString::fromUtf16(u" PostData:x=%s&y=\uFFFD\uFFFD"));
  EXPECT_EQ(logBytes(), log);  // the window system's bytes are untouched by the display

  // A text that is not the old one with a front added is shown whole, from its top.
  e->verticalScrollBar()->setValue(5);
  const std::string other = " URL:other\r\n" + vl::test::kSeparator;
  SetWindowTextA(edit_, other.c_str());
  vl::ui::qt::settle();
  EXPECT_EQ(e->lineCount(), 3u);
  EXPECT_EQ(e->lineText(0), QStringLiteral(" URL:other"));
  EXPECT_EQ(e->firstVisibleLine(), 0u);
  EXPECT_FALSE(e->hasSelection());
  EXPECT_EQ(e->caret(), 0u);
}

TEST_F(QtBackendTest, TheQtSideKeepsNoCopyOfTheLog) {
  auto* e = qtEdit();
  ASSERT_NE(e, nullptr);
  // The full log, built once; the window system is given ever longer tails of it, each the
  // last with records in front, as the program's additions give it.
  const std::string log = records(0, 20000);
  // Fonts and glyphs are loaded once, before the measurement.
  SetWindowTextA(edit_, records(0, 50).c_str());
  vl::ui::qt::settle();
  SetWindowTextA(edit_, "");
  vl::ui::qt::settle();
  const std::size_t before = heapInUse();
  size_t shown = 0;
  for (int step = 1; step <= 100; ++step) {
    size_t tail = log.size() * static_cast<size_t>(step) / 100;
    while (tail < log.size() && log[log.size() - tail] != ' ') ++tail;  // a record's start
    SetWindowTextA(edit_, log.c_str() + (log.size() - tail));
    vl::ui::qt::settle();
    shown = tail;
  }
  ASSERT_EQ(shown, log.size());
  ASSERT_EQ(e->lineText(0), QStringLiteral(" URL:http://127.0.0.1/page19999"));
  const double grown = static_cast<double>(heapInUse()) - static_cast<double>(before);
  const double text = static_cast<double>(log.size());
  // The window system's text with its room in front (at most an eighth of it), and on the Qt
  // side an index of line starts (4 bytes a line, about a sixth of the text) and the lines in
  // view: no second copy, and far from a text document's 30 times the text.
  EXPECT_LT(grown - text, text * 3 / 8) << "grown " << grown << " for " << text << " bytes of text";
  EXPECT_GT(grown, text * 0.9);  // the measurement sees the window system's copy
}

TEST_F(QtBackendTest, ALogThatKeepsGrowingIsShownAtMostEveryFiftyMilliseconds) {
  auto* e = qtEdit();
  ASSERT_NE(e, nullptr);
  PaintCounter paints(e->viewport());
  // The first change after a quiet spell shows at once, through the loop's own wait.
  runFor([] { return false; }, 60ms);
  std::string log = "first\r\n";
  paints.full = 0;
  SetWindowTextA(edit_, log.c_str());
  EXPECT_TRUE(runFor([&] { return paints.full > 0; }, 40ms));

  // A burst of records, one a millisecond for 200 ms, as a page with many frames gives.
  paints.full = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; ++i) {
    log = "record " + std::to_string(i) + "\r\n" + log;
    SetWindowTextA(edit_, log.c_str());
    runFor([] { return false; }, 1ms);
    // The window system has every byte at once, whatever the display shows.
    ASSERT_EQ(logBytes(), log);
  }
  const auto burst = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_LE(paints.full, static_cast<int>(burst.count() / 50) + 2) << burst.count() << " ms";
  EXPECT_GE(paints.full, 2);  // it did show while the burst went on
  // The last text shows within the interval once the burst is over.
  paints.full = 0;
  EXPECT_TRUE(runFor([&] { return paints.full > 0; }, 200ms));
  EXPECT_EQ(e->lineText(0), QStringLiteral("record 199"));
}

TEST_F(QtBackendTest, QtGetsTurnsWhileTheTextKeepsChangingWithoutAWait) {
  // A burst of records that never returns to the loop (one browser callback with many events,
  // each a long log's copy): Qt's timers, paints and input still get their turn meanwhile.
  bool fired = false, firedDuringBurst = false;
  QTimer::singleShot(5, [&] { fired = true; });
  std::string log;
  const auto t0 = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - t0 < 300ms) {
    log = "record\r\n" + log;
    SetWindowTextA(edit_, log.c_str());
    std::this_thread::sleep_for(2ms);
    firedDuringBurst = firedDuringBurst || fired;
  }
  EXPECT_TRUE(firedDuringBurst);
  EXPECT_EQ(logBytes(), log);
}

TEST_F(QtBackendTest, SelectionGoesBothWaysAndCopyPutsTheBytesOnTheClipboard) {
  auto* e = qtEdit();
  ASSERT_NE(e, nullptr);
  const std::string text = "ab\r\n\xC7\xD1\xB1\xDB\r\nxyz";  // ab / 한글 / xyz
  SetWindowTextA(edit_, text.c_str());
  vl::ui::qt::settle();

  // The window system's selection (bytes 4..8, the Korean word) is the view's.
  SendMessageA(edit_, EM_SETSEL, 4, 8);
  vl::ui::qt::settle();
  EXPECT_EQ(e->anchor(), 4u);
  EXPECT_EQ(e->caret(), 8u);

  // A selection made with the mouse (from the second line's start to the third's) reaches the
  // window system in bytes: "한글" and its line end.
  QWidget* vp = e->viewport();
  const int h = e->lineHeight();
  const QPoint from(1, h + h / 2), to(1, 2 * h + h / 2);
  QMouseEvent press(QEvent::MouseButtonPress, from, vp->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, to, vp->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &press);
  QApplication::sendEvent(vp, &move);
  QApplication::sendEvent(vp, &release);
  DWORD start = 0, end = 0;
  EXPECT_TRUE(runFor([&] {
    SendMessageA(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return start == 4 && end == 10;
  })) << start << ", " << end;

  // Select all and copy, through the window system: the clipboard holds the bytes as UTF-8,
  // CR LF and all.
  SendMessageA(edit_, EM_SETSEL, 0, -1);
  SendMessageA(edit_, WM_COPY, 0, 0);
  const QString clip = QGuiApplication::clipboard()->text();
  EXPECT_EQ(clip.toUtf8().toStdString(), vl::base::ansiToUtf8(text));
  vl::ui::qt::settle();
  EXPECT_EQ(e->anchor(), 0u);
  EXPECT_EQ(e->caret(), text.size());
}

TEST_F(QtBackendTest, TheReaderKeepsThePlaceAndTheSelectionWhileRecordsArrive) {
  auto* e = qtEdit();
  ASSERT_NE(e, nullptr);
  std::string log = records(0, 300);
  SetWindowTextA(edit_, log.c_str());
  vl::ui::qt::settle();
  int next = 300;
  auto arrive = [&] {
    log = record(next++) + log;
    SetWindowTextA(edit_, log.c_str());
  };

  // At the top, the newest record shows as it arrives.
  arrive();
  vl::ui::qt::settle();
  EXPECT_EQ(e->firstVisibleLine(), 0u);
  EXPECT_EQ(e->lineText(0), QStringLiteral(" URL:http://127.0.0.1/page300"));

  // Scrolled down, the same text stays in view: at once (whatever Qt paints meanwhile) and
  // once shown, with the scroll bar moved by the record's five lines.
  e->verticalScrollBar()->setValue(100);
  ASSERT_EQ(e->firstVisibleLine(), 100u);
  const QString inView = e->lineText(100);
  arrive();
  EXPECT_EQ(e->firstVisibleLine(), 105u);
  vl::ui::qt::settle();
  EXPECT_EQ(e->firstVisibleLine(), 105u);
  EXPECT_EQ(e->verticalScrollBar()->value(), 105);
  EXPECT_EQ(e->lineText(105), inView);

  // At the top with a selection: the view and the selection stay on their text.
  e->verticalScrollBar()->setValue(0);
  SendMessageA(edit_, EM_SETSEL, 5, 30);
  vl::ui::qt::settle();
  const std::string selected = log.substr(5, 25);
  arrive();
  vl::ui::qt::settle();
  EXPECT_EQ(e->firstVisibleLine(), 5u);
  DWORD start = 0, end = 0;
  SendMessageA(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(log.substr(start, end - start), selected);
  EXPECT_EQ(e->anchor(), start);
  EXPECT_EQ(e->caret(), end);

  // The selection gone (a click at the start), back at the top: the newest shows again.
  SendMessageA(edit_, EM_SETSEL, 0, 0);
  e->verticalScrollBar()->setValue(0);
  arrive();
  vl::ui::qt::settle();
  EXPECT_EQ(e->firstVisibleLine(), 0u);
  EXPECT_EQ(e->lineText(0), QStringLiteral(" URL:http://127.0.0.1/page%1").arg(next - 1));
}

TEST_F(QtBackendTest, KeysMoveTheCaretAndTheViewFollowsIt) {
  auto* e = qtEdit();
  ASSERT_NE(e, nullptr);
  SetWindowTextA(edit_, records(0, 300).c_str());
  SetFocus(edit_);
  vl::ui::qt::settle();
  const size_t rows = e->visibleLineCount();
  ASSERT_GT(rows, 2u);
  auto press = [&](UINT vk, bool ctrl = false) {
    vl::user::input::pressKey(vk, false, ctrl);
    runFor([] { return false; }, 20ms);
    vl::ui::qt::settle();
  };
  auto caretLine = [&] { return static_cast<size_t>(SendMessageA(edit_, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0)); };

  // Page Down moves the caret a page, and the view with it: the caret keeps its row.
  press(VK_NEXT);
  const size_t page = caretLine();
  EXPECT_GT(page, 1u);
  EXPECT_EQ(e->firstVisibleLine(), page);
  press(VK_PRIOR);
  EXPECT_EQ(caretLine(), 0u);
  EXPECT_EQ(e->firstVisibleLine(), 0u);
  // Down past the last row in view scrolls by one line.
  for (size_t i = 0; i < rows; ++i) press(VK_DOWN);
  EXPECT_EQ(caretLine(), rows);
  EXPECT_EQ(e->firstVisibleLine(), 1u);
  // Ctrl+End and Ctrl+Home: the end and the start of the log.
  press(VK_END, true);
  EXPECT_EQ(e->firstVisibleLine(), e->lineCount() - rows);
  press(VK_HOME, true);
  EXPECT_EQ(e->firstVisibleLine(), 0u);
  EXPECT_EQ(caretLine(), 0u);
}

TEST_F(QtBackendTest, AMultiLineEditWithoutHorizontalScrollingWrapsItsLines) {
  HWND wrapped = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, 10, 10, 120, 80, dlg_,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(1001)), nullptr, nullptr);
  ASSERT_NE(wrapped, nullptr);
  std::string text;
  for (int i = 0; i < 12; ++i) text += "word" + std::to_string(i) + " ";
  SetWindowTextA(wrapped, (text + "\r\nnext").c_str());
  vl::ui::qt::settle();
  auto* e = dynamic_cast<vl::ui::qt::EditView*>(vl::ui::qt::widgetFor(wrapped));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->lineCount(), 2u);
  EXPECT_EQ(e->horizontalScrollBar()->maximum(), 0);
  // A click on the second row on screen lands inside the first line, past what the first row
  // holds: the line goes on there.
  QWidget* vp = e->viewport();
  const QPoint at(5, e->lineHeight() + e->lineHeight() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &press);
  QApplication::sendEvent(vp, &release);
  EXPECT_GT(e->caret(), 5u);
  EXPECT_LT(e->caret(), text.size());
}

TEST_F(QtBackendTest, APasswordEditShowsACircleForEachCharacter) {
  HWND pw = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | ES_PASSWORD | ES_AUTOHSCROLL, 10, 10, 120, 20, dlg_,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(1002)), nullptr, nullptr);
  ASSERT_NE(pw, nullptr);
  SetWindowTextA(pw, "ab\xC7\xD1");  // a, b and one Korean character
  vl::ui::qt::settle();
  auto* e = dynamic_cast<vl::ui::qt::EditView*>(vl::ui::qt::widgetFor(pw));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->lineText(0), QString(3, QChar(0x25CF)));
  // The style can change afterwards: the text shows again.
  SetWindowLongA(pw, GWL_STYLE, GetWindowLongA(pw, GWL_STYLE) & ~ES_PASSWORD);
  vl::ui::qt::settle();
  EXPECT_EQ(e->lineText(0), QString::fromUtf16(u"ab\uD55C"));
}

TEST_F(QtBackendTest, TheWaitServesFileDescriptorsTimersAndQtEvents) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int readCount = 0;
  vl::user::watchFd(fds[0], [&] {
    char b;
    if (read(fds[0], &b, 1) == 1) ++readCount;
  });
  // A Qt timer writes to the pipe while the loop waits: Qt events, then the fd, wake it.
  QTimer::singleShot(30, [&] { ASSERT_EQ(write(fds[1], "x", 1), 1); });
  EXPECT_TRUE(runFor([&] { return readCount == 1; }));
  vl::user::unwatchFd(fds[0]);
  close(fds[0]);
  close(fds[1]);

  static int ticks = 0;
  ticks = 0;
  const UINT_PTR id = SetTimer(dlg_, 7, 20, [](HWND, UINT, UINT_PTR, DWORD) { ++ticks; });
  ASSERT_NE(id, 0u);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(runFor([&] { return ticks >= 3; }));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 40ms);  // ticks come on time, not at once
  KillTimer(dlg_, id);
}

TEST_F(QtBackendTest, KeysAndTheCloseBoxBecomeWindowMessages) {
  QWidget* top = qtDialog();
  ASSERT_NE(top, nullptr);
  // Enter and Esc, pressed on the window: the log edit has the focus and takes Enter
  // (ES_WANTRETURN), Esc ends the dialog.
  for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(top, &press);
    QApplication::sendEvent(top, &release);
  }
  EXPECT_TRUE(runFor([&] { return !seen_.commands.empty(); }));
  EXPECT_EQ(seen_.commands, (std::vector<WPARAM>{IDCANCEL}));
  // The desktop's close box: SC_CLOSE, which the dialog answers with IDCANCEL; the widget is
  // not closed by Qt.
  QCloseEvent close;
  QApplication::sendEvent(top, &close);
  EXPECT_FALSE(close.isAccepted());
  EXPECT_TRUE(runFor([&] { return seen_.commands.size() >= 2; }));
  EXPECT_EQ(seen_.sysCommands, (std::vector<WPARAM>{SC_CLOSE}));
  EXPECT_EQ(seen_.commands.back(), static_cast<WPARAM>(IDCANCEL));
  EXPECT_TRUE(top->isVisible());
}

TEST_F(QtBackendTest, ARightClickOnTheEmptyAreaOpensTheSystemMenuAndAPickIsASysCommand) {
  HMENU sys = GetSystemMenu(dlg_, FALSE);
  ASSERT_NE(sys, nullptr);
  AppendMenuA(sys, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(sys, MF_STRING, 0x0010, "&About...");
  QWidget* top = qtDialog();
  QStringList shown;
  // Picks the About entry once the menu is up (the menu runs inside the loop).
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions()) {
      shown << a->text();
      if (a->text() == QStringLiteral("&About...")) a->trigger();
    }
    menu->hide();
  });
  const QPoint at(5, 5);  // the margin around the log
  QMouseEvent press(QEvent::MouseButtonPress, at, top->mapToGlobal(at), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, top->mapToGlobal(at), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(top, &press);
  QApplication::sendEvent(top, &release);
  EXPECT_TRUE(runFor([&] {
    return std::find(seen_.sysCommands.begin(), seen_.sysCommands.end(), 0x0010) != seen_.sysCommands.end();
  }, 2000ms));
  EXPECT_TRUE(shown.contains(QStringLiteral("&About...")));
  EXPECT_TRUE(shown.contains(QStringLiteral("&Close\tAlt+F4")) || shown.contains(QStringLiteral("&Close"))) << shown.join(",").toStdString();
}

// Ends the test program when a scope takes longer than it may: a loop that spins without
// serving Qt would never reach a Qt timer meant to end it.
class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds limit, const char* what)
      : thread_([this, limit, what] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "still running after %lld ms: %s\n", static_cast<long long>(limit.count()), what);
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

// A termination signal (PostQuitMessage) while the system menu is open: the menu closes
// with no pick, and the quit stays posted for the dialog's loop, which ends.
TEST_F(QtBackendTest, AQuitEndsAnOpenMenuAndStaysPosted) {
  HMENU sys = GetSystemMenu(dlg_, FALSE);
  ASSERT_NE(sys, nullptr);
  // As the program's entry takes a signal: a byte on a pipe the loop watches.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  vl::user::watchFd(fds[0], [&] {
    char b;
    if (read(fds[0], &b, 1) == 1) PostQuitMessage(3);
  });
  bool opened = false;
  QTimer::singleShot(50, [&] {
    opened = qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr;
    ASSERT_EQ(write(fds[1], "x", 1), 1);
  });
  const auto t0 = std::chrono::steady_clock::now();
  {
    Watchdog watchdog(5s, "a menu open when the quit came");
    PostMessageA(dlg_, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    EXPECT_TRUE(runFor([&] { return opened && !QApplication::activePopupWidget(); }, 2000ms));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  EXPECT_TRUE(opened) << "the menu never opened";
  EXPECT_TRUE(seen_.commands.empty());
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
  vl::user::unwatchFd(fds[0]);
  close(fds[0]);
  close(fds[1]);
}

TEST(QtIcons, DecodesPalettedImagesWithTheirMask) {
  // A 2 x 2 image, 4 bits per pixel: palette red and blue; the mask hides the bottom right.
  std::vector<unsigned char> dib(40 + 16 * 4 + 2 * 4 + 2 * 4, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, 2);
  put32(8, 4);  // doubled height
  dib[12] = 1;
  dib[14] = 4;
  dib[40 + 0 * 4 + 2] = 0xFF;  // index 0: red (BGRA)
  dib[40 + 1 * 4 + 0] = 0xFF;  // index 1: blue
  const size_t bits = 40 + 64;
  dib[bits + 0] = 0x10;  // bottom row: blue, red
  dib[bits + 4] = 0x01;  // top row: red, blue
  const size_t mask = bits + 8;
  dib[mask + 0] = 0x40;  // bottom row: the second pixel is transparent
  const QImage img = vl::ui::qt::decodeIconImage(dib);
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(1, 0), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(0, 1), qRgb(0, 0, 255));
  EXPECT_EQ(qAlpha(img.pixel(1, 1)), 0);
  // Truncated data is refused rather than read past its end.
  dib.resize(40 + 64 + 4);
  EXPECT_TRUE(vl::ui::qt::decodeIconImage(dib).isNull());
}

}  // namespace
