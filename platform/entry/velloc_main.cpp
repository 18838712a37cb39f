// The process entry of the desktop program: real windows, the real browser, then the program.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include "command_line.h"
#include "iexplore/server.h"
#include "iexplore_chromium/chromium.h"
#include "mfc/afxwin.h"
#include "ui_qt/qt_backend.h"
#include "user/loop.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminate(int) {
  const char byte = 1;
  (void)!::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP end Velloc as the close box does: the loop takes WM_QUIT, the
// dialog closes, the connection lets go of the browser (which stays open). Caught from before
// the browser is started ahead; one that comes before the loop runs is taken when it does, so
// that the browser started ahead is ended too.
void catchTerminationSignals() {
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = &onTerminate;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

void endOnTerminationSignals() {
  if (g_signalPipe[0] < 0) return;
  vl::user::watchFd(g_signalPipe[0], [] {
    char buf[16];
    while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
    }
    ::PostQuitMessage(0);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = vl::entry::answerCommandLine(argc, argv)) return *status;
  if (auto status = vl::entry::refuseWithoutDisplay()) return *status;
  // Each record rebuilds the whole log: keep those log-sized blocks in the heap instead of
  // mapping and unmapping them (and faulting their pages in again) for every navigation.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // The browser takes longer to come up than Qt and the dialog: it starts first, and the
  // program's CoCreateInstance takes it (or its failure) when the dialog asks for it. Only on
  // a display sure to be there: one that cannot be reached starts no browser.
  catchTerminationSignals();
  // The browser is Chromium.
  vl::iexplore::registerServer(&vl::iexplore::launchChromium);
  if (vl::entry::displayAnswers()) vl::iexplore::prestartBrowser();
  // Qt sees no argument: none is the program's, and the command takes none of Qt's either.
  int qtArgc = 1;
  vl::ui::qt::install(qtArgc, argv, [](const std::string& reason) {
    vl::iexplore::discardPrestartedBrowser();
    vl::entry::cannotOpenWindows(reason.c_str());
  });
  endOnTerminationSignals();
  // Else now, with the windows there. One the program never takes is ended below.
  vl::iexplore::prestartBrowser();
  const int status = AfxWinMain(argc, argv);
  vl::iexplore::discardPrestartedBrowser();
  return status;
}
