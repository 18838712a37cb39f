// The tester's proxy as Chromium's switches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "iexplore_chromium/launcher.h"
#include "proxy_env.h"

namespace vl::iexplore {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::settingFor;

const char kWebRtc[] = "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";

TEST(ProxySwitches, TheTestersProxyTakesEveryRequestLoopbackIncluded) {
  struct Case {
    const char* value;
    const char* server;
  } cases[] = {
      {"127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"proxy.example", "http://proxy.example:80"},
      {"HTTP://proxy.example:3128/", "http://proxy.example:3128"},
      {"https://proxy.example", "https://proxy.example:443"},
      {"socks5h://127.0.0.1", "socks5://127.0.0.1:1080"},
      {"socks4://10.1.2.3:9050", "socks4://10.1.2.3:9050"},
      {"[::1]:3128", "http://[::1]:3128"},
      {"http://[fe80::1]", "http://[fe80::1]:80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The tester's setting wins over the standard variables.
    const ProxySetting s = settingFor({{"VELLOC_PROXY", c.value}, {"http_proxy", "other:1"}, {"no_proxy", "*"}});
    EXPECT_EQ(s.error, "");
    EXPECT_THAT(s.notes, IsEmpty());
    EXPECT_THAT(proxySwitches(s), ElementsAre(std::string("--proxy-server=") + c.server, "--proxy-bypass-list=<-loopback>", kWebRtc));
  }
}

TEST(ProxySwitches, TheStandardVariablesEachForTheirScheme) {
  struct Case {
    const char* what;
    test::Env env;
    std::vector<std::string> switches;
  } cases[] = {
      {"none: the browser's own settings", {}, {}},
      {"empty values count as unset", {{"VELLOC_PROXY", ""}, {"http_proxy", ""}}, {}},
      {"no_proxy alone changes nothing", {{"no_proxy", "example.com"}}, {}},
      {"http only",
       {{"http_proxy", "http://proxy:3128/"}},
       {"--proxy-server=http=http://proxy:3128", "--proxy-bypass-list=<-loopback>", kWebRtc}},
      {"both, upper case names too",
       {{"HTTP_PROXY", "a:1"}, {"HTTPS_PROXY", "b:2"}},
       {"--proxy-server=http=http://a:1;https=http://b:2", "--proxy-bypass-list=<-loopback>", kWebRtc}},
      {"lower case first", {{"http_proxy", "low:1"}, {"HTTP_PROXY", "up:2"}},
       {"--proxy-server=http=http://low:1", "--proxy-bypass-list=<-loopback>", kWebRtc}},
      {"no_proxy: names with their subdomains, addresses and networks as they are",
       {{"https_proxy", "p:8"}, {"no_proxy", " example.com, .corp.example ,127.0.0.1,10.0.0.0/8,*.test,host:81,::1,,"}},
       {"--proxy-server=https=http://p:8",
        "--proxy-bypass-list=<-loopback>;example.com;*.example.com;corp.example;*.corp.example;127.0.0.1;"
        "10.0.0.0/8;*.test;host:81;*.host:81;[::1]",
        kWebRtc}},
      {"no_proxy=*: no proxy at all", {{"http_proxy", "p:8"}, {"NO_PROXY", "*"}}, {"--no-proxy-server"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProxySetting s = settingFor(c.env);
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(proxySwitches(s), c.switches);
  }
}

TEST(ProxySwitches, AWrongValueGivesNone) {
  for (const auto& env : {test::Env{{"VELLOC_PROXY", "proxy:port"}}, test::Env{{"http_proxy", "http://"}},
                          test::Env{{"https_proxy", "p:1"}, {"no_proxy", "a.example;b.example"}}}) {
    const ProxySetting s = settingFor(env);
    EXPECT_NE(s.error, "");
    EXPECT_THAT(proxySwitches(s), IsEmpty());
  }
}

TEST(ProxySwitches, APasswordIsNotPassedOn) {
  const ProxySetting s = settingFor({{"VELLOC_PROXY", "http://tester:s3cret@proxy:3128"}});
  EXPECT_THAT(proxySwitches(s), ElementsAre("--proxy-server=http://proxy:3128", "--proxy-bypass-list=<-loopback>", kWebRtc));
}

}  // namespace
}  // namespace vl::iexplore
