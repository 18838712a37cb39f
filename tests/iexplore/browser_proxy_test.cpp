// The tester's proxy with the real browser: pages on 127.0.0.1 load through it, or around it
// where no_proxy says so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "browser_fixture.h"
#include "recording_proxy.h"

namespace vl::iexplore::test {
namespace {

using namespace std::chrono_literals;

// One row of the suite: the environment to start from and the route the page is expected to take.
// The name becomes the test's suffix.
struct ProxyCase {
  const char* name;
  // NAME=VALUE; %s stands for the proxy's address.
  std::vector<const char*> env;
  bool throughTheProxy;
};

void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kVariables[] = {"VELLOC_PROXY", "http_proxy", "https_proxy", "no_proxy",
                                      "HTTP_PROXY",   "HTTPS_PROXY", "NO_PROXY",   "all_proxy"};

class ProxiedBrowserTest : public BrowserTest, public ::testing::WithParamInterface<ProxyCase> {
 protected:
  // The order matters: the proxy needs the server's port, and the variables must be in place
  // before the base SetUp runs.
  void SetUp() override {
    server_ = std::make_unique<HttpServer>();
    startServer_ = false;
    proxy_ = std::make_unique<RecordingProxy>(server_->port());
    // Existing settings are saved and cleared, so a proxy configured on the machine running the
    // tests cannot change a case.
    for (const char* name : kVariables) {
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
      ::unsetenv(name);
    }
    for (const char* assignment : GetParam().env) {
      std::string text = assignment;
      if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, proxy_->address());
      const auto eq = text.find('=');
      ::setenv(text.substr(0, eq).c_str(), text.substr(eq + 1).c_str(), 1);
    }
    BrowserTest::SetUp();
  }
  void TearDown() override {
    BrowserTest::TearDown();
    // Everything is unset before restoring, because a variable the case introduced has no entry in
    // saved_ and would leak into the next test.
    for (const char* name : kVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    proxy_.reset();
  }

  std::unique_ptr<RecordingProxy> proxy_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_P(ProxiedBrowserTest, APageOnLoopbackLoadsThroughTheProxyOrAroundIt) {
  server_->page("/page.html", "<html><head><title>Through</title></head><body>page</body></html>");
  const std::string url = server_->url("/page.html");
  navigate(url);
  settle();
  EXPECT_NE(std::find(rec_.lines.begin(), rec_.lines.end(), "DC top " + url), rec_.lines.end());
  EXPECT_NE(eval("document.title").find("\"Through\""), std::string::npos) << "the page did not load";
  // Exactly one request must reach the server on either route; a page fetched both directly and
  // through the proxy would give two.
  ASSERT_EQ(server_->requestsFor("/page.html").size(), 1u);

  bool proxied = false;
  for (const auto& r : proxy_->requests()) proxied = proxied || (r.target == url && r.passedOn);
  EXPECT_EQ(proxied, GetParam().throughTheProxy);
  // Nor did the browser send anything of its own through it.
  for (const auto& stray : proxy_->strays()) ADD_FAILURE() << "a request of the browser's own: " << stray;
  // Stricter than the check above: a request for another target, or one not passed on, leaves
  // proxied false but still fails here.
  if (!GetParam().throughTheProxy) {
    EXPECT_TRUE(proxy_->requests().empty());
  }
}

// The cases fix the precedence: VELLOC_PROXY wins over no_proxy, http_proxy yields to it, and
// https_proxy has no effect on an http page.
INSTANTIATE_TEST_SUITE_P(
    Settings, ProxiedBrowserTest,
    ::testing::Values(ProxyCase{"VellocProxy", {"VELLOC_PROXY=%s"}, true},
                      ProxyCase{"VellocProxyOverNoProxy", {"VELLOC_PROXY=http://%s/", "no_proxy=127.0.0.1"}, true},
                      ProxyCase{"HttpProxy", {"http_proxy=http://%s/"}, true},
                      ProxyCase{"HttpProxyButNoProxyNamesLoopback", {"http_proxy=%s", "no_proxy=localhost,127.0.0.1"}, false},
                      ProxyCase{"HttpsProxyOnly", {"https_proxy=%s"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vl::iexplore::test
