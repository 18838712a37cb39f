// One scenario's world: a private display, the program as a user starts it (its own temporary
// directory, so its start page and the browser's profile land there), the browser it starts,
// and a web server on 127.0.0.1 with the scenario's pages. Everything is driven from outside;
// the log is read by select-all and copy in the dialog, through the clipboard.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop.h"
#include "http_server.h"
#include "log_text.h"

namespace vl::e2e {

using Server = vl::test::HttpServer;

// Where a click lands in the browser window (window pixels): the pages put their links and
// buttons in blocks on the left, clear of the dialog over the browser's right edge. The upper
// and lower blocks leave a gap between them wide enough for the browser's bars to vary.
constexpr int kLeftX = 100;
constexpr int kMiddleY = 450;  // a block that fills the page's height
constexpr int kUpperY = 300;   // the upper of two blocks (top 45% of the page)
constexpr int kLowerY = 650;   // the lower one (bottom 45%)

// Styles of those blocks.
extern const char kWholeBlock[];
extern const char kUpperBlock[];
extern const char kLowerBlock[];

// An HTML page that reports to /loaded (a fetch, not a navigation) when it has loaded and is
// shown.
std::string document(const std::string& title, const std::string& body, const std::string& charset = "utf-8");

class Scenario : public ::testing::Test {
 protected:
  static constexpr char kTracker[] = "^Velloc - BeforeNavigate$";

  void SetUp() override;
  void TearDown() override;

  // Pages, made with document().
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return server_.url(path, host);
  }
  void page(const std::string& path, const std::string& title, const std::string& body);
  // A page whose UTF-8 source is served in code page 949 (charset euc-kr).
  void koreanPage(const std::string& path, const std::string& title, const std::string& body);
  int loads(const std::string& path) const;
  void waitLoaded(const std::string& path, int count = 1);
  void waitRequested(const std::string& path, int count = 1);

  // The user, in the browser.
  void typeUrl(const std::string& url);
  void clickPage(int x, int y);
  void browserKeys(const std::vector<std::string>& names);

  // The user, in the tracker dialog: the log's text as the clipboard holds it after
  // select-all and copy; nothing when nothing was copied (an empty log copies nothing).
  std::optional<std::string> copyLog(bool activateFirst = true);
  // The program logs this navigation next.
  void navigated(const std::string& url, const std::string& postData = {}, const std::string& headers = {},
                 const std::string& targetFrame = {}) {
    expected_.add(url, postData, headers, targetFrame);
  }
  // The log reads as expected (waiting for it to), byte for byte.
  void expectLog(const std::string& step);
  // The log still reads as expected a moment later: nothing more came.
  void expectLogStays(const std::string& step);

  // The browser the program started still runs (known by its profile in our directory: its
  // process number alone may be another's once it has ended).
  bool browserRuns() const { return processNames(browserPid_, dir_); }
  // Ends the program with Esc in its dialog; its exit status, or nothing if it did not end.
  std::optional<int> pressEscInTracker();

  // Set before SetUp: what the program's environment has beyond the scenario's own (NAME=VALUE;
  // an empty value counts as unset), and whether it has a session runtime directory, as a
  // desktop session gives it.
  std::vector<std::string> programEnv_;
  bool runtimeDir_ = true;
  // Whether the display has a window manager (jwm); without one it is bare X, as xvfb-run has it.
  bool windowManager_ = true;

  Server server_;
  Window tracker_ = 0;
  Window browser_ = 0;
  pid_t program_ = -1;
  pid_t browserPid_ = -1;
  std::string dir_;        // the program's temporary directory (TMPDIR, HOME)
  std::string artifacts_;  // logs and screenshots of this scenario

 private:
  bool startProgram(std::string* why);

  Display display_;
  ExpectedLog expected_;
};

}  // namespace vl::e2e
