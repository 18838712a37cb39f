// Shared pieces of the tests that drive a real Chromium: a listener that writes the events down
// as lines (event_lines.h), and a fixture that starts a browser (headless when there is no display) with a
// private profile store and a local HTTP server.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http_server.h"
#include "iexplore_chromium/engine.h"
#include "recording_proxy.h"

namespace vl::iexplore::test {

// The shared servers, by the names these tests use.
using vl::test::closedPort;
using vl::test::HttpServer;
using vl::test::RecordingProxy;

// Bytes shown with control and non-ASCII bytes escaped, so that they compare as plain text.
std::string escapeBytes(const std::string& bytes);

class Recorder : public EngineListener {
 public:
  void onEvent(const EngineEvent& e) override;

  // "top" for the top-level page, "f1", "f2", ... for other objects in order of appearance.
  std::string label(FrameRef frame);

  struct Navigation {
    std::string label;
    std::string url;
    std::string postData;
    bool hasPostData = false;
    std::string headers;
    std::string target;
  };

  std::vector<std::string> lines;         // every event but FrameGone, in order, as eventLine writes them
  std::vector<Navigation> navigations;    // every BeforeNavigate2, in order
  std::vector<std::string> gone;          // labels of FrameGone, in order
  std::map<std::string, int> pending;     // per object: BeforeNavigate2 minus DocumentComplete
  int downloads = 0;                      // DownloadBegin minus DownloadEnd
  int minPending = 0;                     // lowest value any object's count reached
  int minDownloads = 0;
  int quits = 0;

  void clear() {
    lines.clear();
    navigations.clear();
    gone.clear();
  }
  bool balanced() const;

 private:
  std::map<std::uint64_t, std::string> labels_;
  int nextLabel_ = 1;
};

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Navigate2, then delivery: BeforeNavigate2 and DownloadBegin must be out before the first
  // byte of the browser's answer is read.
  void navigate(const std::string& url);
  // Runs the engine until it is idle again (no navigation, no download open) and stays so for a
  // short while, then delivers the events. With expectActivity, first waits for something to
  // start (for navigations the page makes on its own after a script or a click).
  void settle(bool expectActivity = false);
  // Runs a script in the page with a user gesture (as a click would); returns its result.
  std::string eval(const std::string& script);
  void killBrowser();

  std::string tempDir_;
  std::unique_ptr<HttpServer> server_;
  std::unique_ptr<ChromiumEngine> engine_;
  Recorder rec_;
  bool startServer_ = true;
};

// A fresh private directory for a test's files.
std::string makeTempDir();
void writeFile(const std::string& path, const std::string& content, bool executable = false);

}  // namespace vl::iexplore::test
