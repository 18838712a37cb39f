// The tester's proxy as the environment sets it: what is parsed, and the messages for wrong
// values.
#include "iexplore/proxy_setting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "proxy_env.h"

namespace vl::iexplore {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::Env;
using test::settingFor;

using Mode = ProxySetting::Mode;

TEST(ProxySetting, WhatTheVariablesSay) {
  struct Case {
    const char* what;
    Env env;
    Mode mode;
    std::optional<ProxyServer> all, http, https;
    std::vector<ProxyBypass> bypass;
  } cases[] = {
      {"none", {}, Mode::Browser, {}, {}, {}, {}},
      {"the tester's, over the standard ones",
       {{"VELLOC_PROXY", "socks5h://[::1]"}, {"http_proxy", "other:1"}, {"no_proxy", "x.example"}},
       Mode::Proxied, ProxyServer{"socks5", "[::1]", 1080}, {}, {}, {}},
      {"each scheme its own, the ports their schemes'",
       {{"HTTP_PROXY", "HTTPS://a"}, {"https_proxy", "b"}}, Mode::Proxied, {},
       ProxyServer{"https", "a", 443}, ProxyServer{"http", "b", 80}, {}},
      {"no_proxy: names with their subdomains, the rest as it is",
       {{"http_proxy", "p:8"}, {"no_proxy", ".corp.example, host:81,10.0.0.0/8,*.test,::1"}}, Mode::Proxied, {},
       ProxyServer{"http", "p", 8}, {},
       {{"corp.example", true}, {"host:81", true}, {"10.0.0.0/8", false}, {"*.test", false}, {"[::1]", false}}},
      {"no_proxy=*: none at all", {{"https_proxy", "p:8"}, {"no_proxy", "a, *"}}, Mode::Direct, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProxySetting s = settingFor(c.env);
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.mode, c.mode);
    EXPECT_EQ(s.all, c.all);
    EXPECT_EQ(s.http, c.http);
    EXPECT_EQ(s.https, c.https);
    EXPECT_EQ(s.bypass, c.bypass);
  }
  EXPECT_EQ((ProxyServer{"socks4", "10.1.2.3", 9050}).url(), "socks4://10.1.2.3:9050");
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
    EXPECT_EQ(s.mode, ProxySetting::Mode::Browser);
    EXPECT_FALSE(s.all || s.http || s.https);
  }
}

TEST(ProxySetting, APasswordIsNeitherPassedOnNorShown) {
  ProxySetting s = settingFor({{"VELLOC_PROXY", "http://tester:s3cret@proxy:3128"}});
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.all, (ProxyServer{"http", "proxy", 3128}));
  ASSERT_EQ(s.notes.size(), 1u);
  EXPECT_THAT(s.notes[0], HasSubstr("user name and password in VELLOC_PROXY are not given to the browser"));

  s = settingFor({{"https_proxy", "http://tester:s3cret@proxy:port\x01"}});
  EXPECT_THAT(s.error, HasSubstr("https_proxy=\"http://***@proxy:port\\x01\""));
  EXPECT_THAT(s.error, Not(HasSubstr("s3cret")));
}

}  // namespace
}  // namespace vl::iexplore
