// The browser as a tester of filters and proxies needs it: every request it sends is one the
// tester or the pages caused. A session goes through a recording proxy (the tester's proxy
// setting, loopback included), and the proxy must have seen the test's pages and nothing else.
// A wrong proxy setting is said on standard error, and no browser starts.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "recording_proxy.h"
#include "scenario.h"

namespace vl::e2e {
namespace {

using vl::test::RecordingProxy;

class QuietTest : public Scenario {
 protected:
  void SetUp() override {
    proxy_ = std::make_unique<RecordingProxy>(server_.port());
    programEnv_ = {"VELLOC_PROXY=" + proxy_->address(), "http_proxy=", "https_proxy=", "no_proxy=",
                   "HTTP_PROXY=", "HTTPS_PROXY=", "NO_PROXY="};
    Scenario::SetUp();
  }
  std::unique_ptr<RecordingProxy> proxy_;
};

bool sawPassedOn(const RecordingProxy& proxy, const std::string& url) {
  for (const auto& r : proxy.requests())
    if (r.passedOn && r.target == url) return true;
  return false;
}

TEST_F(QuietTest, ASessionSendsOnlyTheRequestsItsPagesCaused) {
  page("/one.html", "One",
       std::string("<form action=\"/two.html\" method=\"post\"><input name=\"name\" autocomplete=\"name\" style=\"") +
           kUpperBlock + "\"><input type=\"password\" name=\"pw\"><textarea name=\"t\"></textarea>" +
           "<button type=\"submit\" style=\"" + kLowerBlock + "\">send</button></form>");
  page("/two.html", "Two", "two");
  page("/three.html", "Three", "three");

  // A typed address, a form filled in (a name, a password, text to spell-check) and sent.
  typeUrl(url("/one.html"));
  waitLoaded("/one.html");
  clickPage(kLeftX, kUpperY);
  typeText("Tester");
  keys({"Tab"});
  typeText("s3cret-word");
  keys({"Tab"});
  typeText("some wrods to spel");
  clickPage(kLeftX, kLowerY);
  waitLoaded("/two.html");

  // A tab opened, words typed in its address bar and taken back, an address typed, the tab closed.
  browserKeys({"ctrl+t"});
  std::this_thread::sleep_for(1s);
  keys({"ctrl+l"});
  typeText("filter test words");
  std::this_thread::sleep_for(1500ms);
  keys({"Escape", "Escape"});
  typeUrl(url("/three.html"));
  waitLoaded("/three.html");
  browserKeys({"ctrl+w"});
  // Back in the first tab, and forward again.
  std::this_thread::sleep_for(1s);
  browserKeys({"alt+Left"});
  std::this_thread::sleep_for(1s);
  browserKeys({"alt+Right"});
  std::this_thread::sleep_for(5s);  // idle, as a tester reading the log is

  browserKeys({"ctrl+shift+w"});
  EXPECT_TRUE(waitUntil([&] { return !browserRuns(); }, 20s)) << "the browser did not end";

  // The proxy took the session's pages, loopback and all...
  EXPECT_TRUE(sawPassedOn(*proxy_, url("/one.html")));
  EXPECT_TRUE(sawPassedOn(*proxy_, url("/two.html")));
  EXPECT_TRUE(sawPassedOn(*proxy_, url("/three.html")));
  // ...and nothing else.
  const auto strays = proxy_->strays();
  std::string listed;
  for (const auto& s : strays) listed += "\n  " + s;
  EXPECT_TRUE(strays.empty()) << strays.size() << " request(s) the browser made on its own:" << listed;
}

// Not a scenario: the program must start no browser at all.
TEST(ProxySetting, AWrongValueIsSaidOnStandardErrorAndStartsNoBrowser) {
  for (const char* tool : {"Xvfb", "jwm", "xdotool", "xprop", "xwininfo"}) {
    if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/bootstrap installs it)";
  }
  const std::string artifacts = std::string(VELLOC_E2E_ARTIFACTS) + "/ProxySetting.AWrongValue";
  std::filesystem::remove_all(artifacts);
  std::filesystem::create_directories(artifacts);
  char dir[] = "/tmp/velloc-e2e.XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  Display display;
  std::string why;
  ASSERT_TRUE(display.start(artifacts, &why)) << why;
  const std::string log = artifacts + "/velloc.log";
  std::vector<std::string> env = {"TMPDIR=" + std::string(dir), "HOME=" + std::string(dir), "VELLOC_PROXY=127.0.0.1:80x"};
  if (!std::getenv("LSAN_OPTIONS")) env.push_back("LSAN_OPTIONS=suppressions=" VELLOC_LSAN_SUPPRESSIONS);
  const pid_t program = startProcess({VELLOC_EXE}, log, env);

  // The program's own message, the failure's code; why, on standard error.
  const Window box = waitWindow("^velloc$", 30s);
  EXPECT_NE(box, 0u) << "no message box";
  std::ifstream in(log);
  const std::string said((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(said.find("velloc: VELLOC_PROXY=\"127.0.0.1:80x\": the port is not a number from 1 to 65535; the browser "
                      "was not started, so that it cannot connect without the proxy\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("velloc: VELLOC_PROXY is [scheme://]host[:port]"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(std::string(dir) + "/velloc-" + std::to_string(::geteuid())))
      << "a browser profile was made";

  if (box) {
    activate(box);
    keys({"Return"});
  }
  const Window tracker = waitWindow("^Velloc - BeforeNavigate$", 15s);
  if (tracker) {
    activate(tracker);
    keys({"Escape"});
  }
  EXPECT_EQ(waitExit(program, 15s), std::optional<int>(0));
  endProcess(program);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace vl::e2e
