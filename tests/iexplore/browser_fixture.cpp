#include "browser_fixture.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "event_lines.h"
#include "scratch.h"

namespace vl::iexplore::test {

using namespace std::chrono_literals;

std::string escapeBytes(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F || c == '\\') {
      // A backslash in the data is escaped too: a literal \r typed as two characters comes out as
      // \x5Cr and can't be taken for a carriage return.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string Recorder::label(FrameRef frame) {
  if (frame.isTopLevel()) return "top";
  // One lookup both finds and inserts. Only a new id uses up a number, so a frame keeps its label
  // for the recorder's life, across clear() as well.
  auto [it, inserted] = labels_.try_emplace(frame.id);
  if (inserted) it->second = "f" + std::to_string(nextLabel_++);
  return it->second;
}

void Recorder::onEvent(const EngineEvent& e) {
  const std::string l = label(e.frame);
  switch (e.kind) {
    case EngineEvent::Kind::BeforeNavigate2:
      navigations.push_back({l, e.url, e.postData, e.hasPostData, e.headers, e.targetFrameName});
      ++pending[l];
      break;
    case EngineEvent::Kind::DocumentComplete: minPending = std::min(minPending, --pending[l]); break;
    case EngineEvent::Kind::DownloadBegin: ++downloads; break;
    case EngineEvent::Kind::DownloadEnd: minDownloads = std::min(minDownloads, --downloads); break;
    case EngineEvent::Kind::Quit: ++quits; break;
    case EngineEvent::Kind::FrameGone: gone.push_back(l); return;  // not among the lines
  }
  lines.push_back(vl::test::eventLine(e, l));
}

bool Recorder::balanced() const {
  return downloads == 0 && minDownloads == 0 && minPending == 0 &&
         std::all_of(pending.begin(), pending.end(), [](const auto& kv) { return kv.second == 0; });
}

std::string makeTempDir() {
  // Short: the browser keeps its instance's socket in its profile only when the socket's path
  // fits there, and otherwise in the user's temporary directory.
  return vl::test::makeTempDir("velloc-ie");
}

void writeFile(const std::string& path, const std::string& content, bool executable) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (executable) ::chmod(path.c_str(), 0755);
}

void BrowserTest::SetUp() {
  tempDir_ = makeTempDir();
  if (startServer_) server_ = std::make_unique<HttpServer>();
  EngineOptions options;
  options.profiles = ProfileStore(tempDir_ + "/profiles");
  // Tests run side by side on one display, their windows on top of each other: a window fully
  // covered by another counts as hidden and would drop the clicks it is sent.
  options.extraArgs = {"--disable-backgrounding-occluded-windows"};
  ::mkdir((tempDir_ + "/profiles").c_str(), 0700);
  auto started = ChromiumEngine::start(options);
  ASSERT_EQ(started.status, StartStatus::Started) << started.detail;
  engine_ = std::move(started.engine);
}

void BrowserTest::TearDown() {
  killBrowser();
  engine_.reset();
  server_.reset();
  if (!tempDir_.empty()) ProfileStore::removeTree(tempDir_);
}

void BrowserTest::killBrowser() {
  // A pid of 0 must not reach the kills below: negated it is still 0, which signals the test's own
  // process group.
  if (!engine_ || engine_->pid() <= 0) return;
  ::kill(-engine_->pid(), SIGKILL);
  ::kill(engine_->pid(), SIGKILL);
  // The engine reaps it once it sees the pipe's end.
  engine_->waitFor([&] { return engine_->ended(); }, 10s);
}

void BrowserTest::navigate(const std::string& url) {
  ASSERT_TRUE(engine_->navigate(url));
  engine_->deliverEvents(rec_);
}

void BrowserTest::settle(bool expectActivity) {
  const auto& tracker = engine_->tracker();
  auto idle = [&] {
    return tracker.ended() ||
           (tracker.openNavigations() == 0 && !tracker.downloadOpen() && tracker.heldEvents() == 0);
  };
  // Queued events count as activity too, since a quick navigation may have come and gone, leaving
  // the tracker idle again.
  if (expectActivity) engine_->waitFor([&] { return engine_->hasEvents() || !idle(); }, 10s);
  // If something new starts during the 300 ms pause, the next round waits for that as well.
  for (int round = 0; round < 20; ++round) {
    engine_->waitFor(idle, 20s);
    // Stay idle for a moment: a late event for the same navigation would show here.
    engine_->waitFor([] { return false; }, 300ms);
    if (idle()) break;
  }
  engine_->deliverEvents(rec_);
}

std::string BrowserTest::eval(const std::string& script) {
  // The caller gets the command's whole JSON answer, with the script's value under result.value.
  Json params{{"expression", script}, {"userGesture", true}, {"returnByValue", true}};
  auto result = engine_->command("Runtime.evaluate", params.dump());
  engine_->deliverEvents(rec_);
  return result.value_or("<failed>");
}

}  // namespace vl::iexplore::test
