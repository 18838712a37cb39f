// A test of the real program against a real Chromium (headless without a display): a private
// temporary directory (the start page and the browsers' profiles go there), the headless desktop
// on the real clock, a local HTTP server, and every browser the test started killed at the end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cstring_bytes.h"
#include "http_server.h"
#include "program_harness.h"
#include "program_text.h"
#include "recorded_notifications.h"
#include "ui/headless.h"

namespace vl::test {

// The log's entries, newest first (each a record and its separator).
std::vector<std::string> entriesOf(const std::string& log);

// A page of this body.
inline std::string page(const std::string& body) { return "<html><body>" + body + "</body></html>"; }

class ProgramBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program and waits until the start page has completed and all is quiet.
  void startAndLoadStartPage();
  // The browser's top-level page goes to url as when the user types it; waits until settled.
  void typeUrl(const std::string& url);
  // The program's sink after a scenario: nothing in flight.
  void expectBalanced();

  std::string startPageUrl() const;  // file:// URL of the start page the program wrote
  std::vector<std::string> boxTexts() const;
  std::vector<Notification> notificationsSince(std::size_t first) const;

  vl::ui::HeadlessBackend& backend() { return *backend_; }
  // Remembers a browser to be killed at the end (the one the program started is remembered).
  void track(const BrowserProcess& b) { browsers_.push_back(b); }

  std::string tempDir_;
  std::string profileRoot_;
  std::unique_ptr<HttpServer> server_;
  std::shared_ptr<vl::ui::HeadlessBackend> backend_;
  std::optional<ScopedEnv> tmpdir_;
  std::optional<ScopedEnv> home_;
  ProgramRun run_;
  std::vector<BrowserProcess> browsers_;
  std::string startPagePath_;
};

Notification documentComplete(const std::string& url);
Notification refresh(const std::string& url, const std::string& postData = "", const std::string& headers = "");

// Prints a notification list in test messages.
void PrintTo(const Notification& n, std::ostream* os);

}  // namespace vl::test
