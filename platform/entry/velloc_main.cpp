// The process entry of the desktop program: real windows, the real browser, then the program.
#include "iexplore/server.h"
#include "mfc/afxwin.h"
#include "ui_qt/qt_backend.h"

int main(int argc, char** argv) {
  vl::ui::qt::install(argc, argv);
  vl::iexplore::registerServer();
  return AfxWinMain(argc, argv);
}
