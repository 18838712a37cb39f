// The tester's proxy: where the browser sends its requests, parsed from the environment (each
// engine tells its browser in its own way).
//
// VELLOC_PROXY=[scheme://]host[:port] sends every request through that proxy, loopback and
// local names included (the browser otherwise never proxies them), and WebRTC's traffic too
// (no direct UDP). Schemes: http (the default), https, socks4, socks5 (socks5h is socks5: the
// proxy resolves names); the port defaults to the scheme's (80, 443, 1080).
//
// Without it, the standard http_proxy and https_proxy (each for its scheme's URLs) and
// no_proxy (comma-separated host names, which include their subdomains, .domain, host:port,
// IP addresses and networks as a.b.c.d/n, or * for no proxy at all) are honoured, the lower
// case names first, and loopback goes through the proxy unless no_proxy names it. With none of
// them the browser keeps its own settings (the desktop's).
//
// A wrong value starts no browser (it would otherwise connect directly): the setting's error
// says what is wrong. A user name and password in a value are not kept (they would reach the
// browser's command line, which every user of the machine can read); the browser asks for them
// when the proxy does.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vl::iexplore {

// One proxy: scheme http, https, socks4 or socks5 (socks5h is socks5), the host as a name or
// an address (an IPv6 address in brackets), and the port as given or the scheme's.
struct ProxyServer {
  std::string scheme;
  std::string host;
  int port = 0;
  std::string url() const;  // scheme://host:port
  friend bool operator==(const ProxyServer&, const ProxyServer&) = default;
};

// One no_proxy entry that the proxy is not used for.
struct ProxyBypass {
  // As given, a bare IPv6 address put in brackets.
  std::string pattern;
  // A host name, with its port if it has one, stands for its subdomains as well; an address,
  // a network (a.b.c.d/n), a bracketed address or a pattern with * stands for itself.
  bool subdomains = false;
  friend bool operator==(const ProxyBypass&, const ProxyBypass&) = default;
};

struct ProxySetting {
  enum class Mode {
    Browser,  // nothing set (or a wrong value): the browser keeps its own settings
    Direct,   // no_proxy=*: no proxy at all
    Proxied,  // through `all`, or each scheme's URLs through its own
  };
  Mode mode = Mode::Browser;
  // Proxied: loopback and local names go through the proxy as well unless `bypass` names them,
  // and WebRTC's traffic goes through it too (no direct UDP).
  std::optional<ProxyServer> all;    // VELLOC_PROXY: every request
  std::optional<ProxyServer> http;   // http_proxy: http URLs
  std::optional<ProxyServer> https;  // https_proxy: https URLs
  std::vector<ProxyBypass> bypass;   // no_proxy, with http_proxy and https_proxy only
  std::vector<std::string> notes;    // for the user, one line each
  std::string error;                 // lines; not empty for a wrong value
};

// Reads the variables through getenv (a name's value, or null when it is unset).
ProxySetting proxySetting(const std::function<const char*(const char*)>& getenv);

}  // namespace vl::iexplore
