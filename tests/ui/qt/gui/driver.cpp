// The program itself (theApp, the tracker dialog) on the Qt backend, with the browser double
// standing in for the browser. The test drives the windows from outside, as a user; this
// process takes the browser's part from its standard input, one command a line:
//   page <url> <post> <headers>   a navigation of the page (fields hex-encoded; "-" for none)
//   frame <n> <url> <target>      a navigation of frame n
//   dump <path>                   writes the log's bytes (the edit's window text) to path
//   fill <n>                      puts a log of n records in the edit at once, as n navigations
//                                 would have left it (the newest first), through SetWindowText
//   quit-browser                  the browser ends: OnQuit, its window goes
//   tree                          the window tree on standard error, for a failing test
// and answers each with "ok <command>" on standard output.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/codepage.h"
#include "browser_double.h"
#include "mfc/afxwin.h"
#include "NavigateLog.h"
#include "VellocApp.h"
#include "ui_qt/qt_backend.h"
#include "user/inspect.h"
#include "user/loop.h"

namespace {

std::string unhex(const std::string& s) {
  if (s == "-") return {};
  std::string out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

// n records, numbered from 0 (the oldest, at the end); every third a form post with Korean.
std::string filledLog(long n) {
  std::string log;
  log.reserve(static_cast<size_t>(n) * 130);
  for (long i = n - 1; i >= 0; --i) {
    const bool post = i % 3 == 0;
    const CString url = ("http://127.0.0.1:8080/fill/" + std::to_string(i) + ".html").c_str();
    log += PrependNavigateRecord("", url, post ? "q=\xC7\xD1\xB1\xDB&n=" + CString(std::to_string(i).c_str()) : CString(),
                                 post ? "Content-Type: application/x-www-form-urlencoded\r\n" : "", i % 2 ? "frame" : "")
               .GetString();
  }
  return log;
}

HWND trackerDialog() {
  for (HWND h : vl::user::topLevelWindows()) {
    auto ws = vl::user::windowState(h);
    if (ws && ws->text == "Velloc - BeforeNavigate") return h;
  }
  return nullptr;
}

class Control {
 public:
  explicit Control(vl::test::ScopedBrowserDouble& browser) : browser_(browser) {
    vl::user::watchFd(0, [this] { onReadable(); });
  }

 private:
  void onReadable() {
    char buf[4096];
    const ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) {
      vl::user::unwatchFd(0);
      return;
    }
    pending_.append(buf, static_cast<size_t>(n));
    size_t eol;
    while ((eol = pending_.find('\n')) != std::string::npos) {
      const std::string line = pending_.substr(0, eol);
      pending_.erase(0, eol + 1);
      run(line);
    }
  }

  void run(const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    vl::test::BrowserDouble* b = browser_.last();
    if (cmd == "page" && b) {
      std::string url, post, headers;
      in >> url >> post >> headers;
      const std::string body = unhex(post);
      b->navigatePage(vl::base::utf8ToUtf16(unhex(url)), post == "-" ? nullptr : &body,
                      vl::base::utf8ToUtf16(unhex(headers)));
    } else if (cmd == "frame" && b) {
      int n = 0;
      std::string url, target;
      in >> n >> url >> target;
      b->navigateFrame(n, vl::base::utf8ToUtf16(unhex(url)), vl::base::utf8ToUtf16(unhex(target)));
    } else if (cmd == "dump") {
      std::string path;
      in >> path;
      std::string text;
      if (HWND dlg = trackerDialog()) {
        HWND edit = GetDlgItem(dlg, 1000);
        text.resize(static_cast<size_t>(GetWindowTextLengthA(edit)) + 1);
        text.resize(static_cast<size_t>(GetWindowTextA(edit, text.data(), static_cast<int>(text.size()))));
      }
      std::ofstream(path, std::ios::binary) << text;
    } else if (cmd == "fill") {
      long n = 0;
      in >> n;
      if (HWND dlg = trackerDialog()) SetWindowTextA(GetDlgItem(dlg, 1000), filledLog(n).c_str());
    } else if (cmd == "tree") {
      std::fputs(vl::user::dumpWindowTree().c_str(), stderr);
    } else if (cmd == "quit-browser" && b) {
      b->quit();
    }
    std::printf("ok %s\n", cmd.c_str());
    std::fflush(stdout);
  }

  vl::test::ScopedBrowserDouble& browser_;
  std::string pending_;
};

}  // namespace

int main(int argc, char** argv) {
  // The application object lives in the program's library; naming it links it in.
  if (AfxGetApp() != &theApp) return 2;
  vl::ui::qt::install(argc, argv);
  int rc = 0;
  {
    vl::test::ScopedBrowserDouble browser;
    Control control(browser);
    rc = AfxWinMain(argc, argv);
    vl::user::unwatchFd(0);
  }
  vl::ui::qt::uninstall();
  return rc;
}
