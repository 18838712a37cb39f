// The proxy settings as the browser's switches, and the messages for wrong values.
#include "iexplore/proxy_setting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace vl::iexplore {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using Env = std::map<std::string, std::string>;

ProxySetting settingFor(const Env& env) {
  return proxySetting([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

const char kWebRtc[] = "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";

TEST(ProxySetting, TheTestersProxyTakesEveryRequestLoopbackIncluded) {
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
    EXPECT_THAT(s.switches, ElementsAre(std::string("--proxy-server=") + c.server, "--proxy-bypass-list=<-loopback>", kWebRtc));
  }
}

TEST(ProxySetting, TheStandardVariablesEachForTheirScheme) {
  struct Case {
    const char* what;
    Env env;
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
    EXPECT_EQ(s.switches, c.switches);
  }
}

TEST(ProxySetting, AWrongValueSaysWhatIsWrongAndStartsNoBrowser) {
  struct Case {
    Env env;
    const char* says;
  } cases[] = {
      {{{"VELLOC_PROXY", "proxy:port"}}, "VELLOC_PROXY=\"proxy:port\": the port is not a number from 1 to 65535"},
      {{{"VELLOC_PROXY", "proxy:0"}}, "the port is not a number from 1 to 65535"},
      {{{"VELLOC_PROXY", "proxy:65536"}}, "the port is not a number from 1 to 65535"},
      {{{"VELLOC_PROXY", "proxy:"}}, "the port is not a number"},
      {{{"VELLOC_PROXY", ":8080"}}, "the host is missing"},
      {{{"VELLOC_PROXY", "ftp://proxy:21"}}, "the scheme ftp is not one the browser can use"},
      {{{"VELLOC_PROXY", "proxy:80;https=evil:1"}}, "the port is not a number"},
      {{{"VELLOC_PROXY", "pro xy:80"}}, "the host is not a host name or an address"},
      {{{"VELLOC_PROXY", "a;b:80"}}, "the host is not a host name or an address"},
      {{{"VELLOC_PROXY", "http://proxy:80/path"}}, "a proxy has no path"},
      {{{"VELLOC_PROXY", "[::1"}}, "the host is not an IPv6 address in brackets"},
      {{{"VELLOC_PROXY", "[::1]x"}}, "a port follows the host after a colon"},
      {{{"http_proxy", "http://"}}, "http_proxy=\"http://\": the host is missing"},
      {{{"https_proxy", "p:1"}, {"no_proxy", "a.example;b.example"}},
       "no_proxy=\"a.example;b.example\": \"a.example;b.example\" is not a host name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const ProxySetting s = settingFor(c.env);
    EXPECT_THAT(s.error, HasSubstr(c.says));
    EXPECT_THAT(s.error, HasSubstr("the browser was not started, so that it cannot connect without the proxy"));
    EXPECT_THAT(s.error, HasSubstr("see velloc(1)"));  // and what the setting looks like
    EXPECT_THAT(s.switches, IsEmpty());
  }
}

TEST(ProxySetting, APasswordIsNeitherPassedOnNorShown) {
  ProxySetting s = settingFor({{"VELLOC_PROXY", "http://tester:s3cret@proxy:3128"}});
  EXPECT_EQ(s.error, "");
  EXPECT_THAT(s.switches, ElementsAre("--proxy-server=http://proxy:3128", "--proxy-bypass-list=<-loopback>", kWebRtc));
  ASSERT_EQ(s.notes.size(), 1u);
  EXPECT_THAT(s.notes[0], HasSubstr("user name and password in VELLOC_PROXY are not given to the browser"));

  s = settingFor({{"https_proxy", "http://tester:s3cret@proxy:port\x01"}});
  EXPECT_THAT(s.error, HasSubstr("https_proxy=\"http://***@proxy:port\\x01\""));
  EXPECT_THAT(s.error, Not(HasSubstr("s3cret")));
}

}  // namespace
}  // namespace vl::iexplore
