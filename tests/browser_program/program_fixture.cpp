#include "program_fixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include "IEComCtrlSink.h"
#include "VellocDlg.h"
#include "iexplore/server.h"
#include "user/backend.h"

namespace vl::test {

using namespace std::chrono_literals;
using vl::iexplore::Json;

std::vector<std::string> entriesOf(const std::string& log) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < log.size()) {
    // A separator line starts a line of its own; a value could hold '=' but not this whole line.
    std::size_t sep = log.find("\r\n" + kSeparator, start);
    if (sep == std::string::npos) {
      entries.push_back(log.substr(start));
      break;
    }
    const std::size_t end = sep + 2 + kSeparator.size();
    entries.push_back(log.substr(start, end - start));
    start = end;
  }
  return entries;
}

Notification documentComplete(const std::string& url) { return {Notification::DocumentComplete, url, "", ""}; }

Notification refresh(const std::string& url, const std::string& postData, const std::string& headers) {
  return {Notification::Refresh, url, postData, headers};
}

void PrintTo(const Notification& n, std::ostream* os) {
  *os << (n.kind == Notification::Refresh ? "Refresh(" : "DocumentComplete(") << n.url;
  if (n.kind == Notification::Refresh) *os << ", " << ::testing::PrintToString(n.postData) << ", "
                                           << ::testing::PrintToString(n.headers);
  *os << ")";
}

void ProgramBrowserTest::SetUp() {
  tempDir_ = makeTempDir("velloc-program-test");
  // The start page goes into the temporary directory: this test's own.
  tmpdir_.emplace("TMPDIR", tempDir_.c_str());
  // And the browser's downloads (a frame answered with an attachment) into its home: the test's.
  home_.emplace("HOME", tempDir_.c_str());
  profileRoot_ = tempDir_ + "/profiles";
  ::mkdir(profileRoot_.c_str(), 0700);
  server_ = std::make_unique<HttpServer>();
  backend_ = vl::ui::installHeadless(vl::ui::HeadlessBackend::ClockMode::Real);
  // Every wait here is bounded; a loop that waits for nothing is a failure, not an abort.
  backend_->setStallHandler([] { ADD_FAILURE() << "the loop waited for something that cannot come"; });
  vl::iexplore::setServerOptions(browserOptions(profileRoot_));
  vl::iexplore::registerServer(&vl::iexplore::launchChromium);
  notifications().clear();
}

void ProgramBrowserTest::TearDown() {
  if (run_.browser()) browsers_.push_back(*run_.browser());
  run_.stop();
  for (const auto& b : browsers_) EXPECT_TRUE(killBrowser(b)) << "browser " << b.pid << " would not end";
  vl::iexplore::setServerOptions({});
  vl::user::resetWindowSystem();
  vl::user::setBackend(nullptr);
  backend_.reset();
  server_.reset();
  home_.reset();
  tmpdir_.reset();
  if (!tempDir_.empty()) vl::iexplore::ProfileStore::removeTree(tempDir_);
}

void ProgramBrowserTest::startAndLoadStartPage() {
  ASSERT_TRUE(run_.start());
  ASSERT_TRUE(run_.browser()) << "no browser started";
  ASSERT_NE(run_.sink(), nullptr);
  // The start page the program wrote: the one file of its kind in the temporary directory.
  if (DIR* d = ::opendir(tempDir_.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.rfind("btw", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".htm")
        startPagePath_ = tempDir_ + "/" + name;
    }
    ::closedir(d);
  }
  ASSERT_FALSE(startPagePath_.empty()) << "no start page in " << tempDir_;
  ASSERT_TRUE(run_.settleAfter([] {
    for (const auto& n : notifications())
      if (n.kind == Notification::DocumentComplete) return true;
    return false;
  })) << "the start page did not complete";
}

std::string ProgramBrowserTest::startPageUrl() const { return "file://" + startPagePath_; }

void ProgramBrowserTest::typeUrl(const std::string& url) {
  const std::string before = run_.log();
  ASSERT_TRUE(run_.command("Page.navigate", Json{{"url", url}}.dump()));
  ASSERT_TRUE(run_.settleAfter([&] { return run_.log() != before; })) << "no navigation to " << url;
}

void ProgramBrowserTest::expectBalanced() {
  CIEComCtrlSink* s = run_.sink();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->m_nPendingNavigations, 0);
  EXPECT_EQ(s->m_nActiveDownloads, 0);
  EXPECT_FALSE(s->m_bRefreshing);
}

std::vector<std::string> ProgramBrowserTest::boxTexts() const {
  std::vector<std::string> texts;
  for (const auto& b : backend_->messageBoxes()) texts.push_back(b.text);
  return texts;
}

std::vector<Notification> ProgramBrowserTest::notificationsSince(std::size_t first) const {
  const auto& all = notifications();
  if (first >= all.size()) return {};
  return std::vector<Notification>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
}

}  // namespace vl::test
