// The tester's proxy: where the browser sends its requests, as switches of its command line.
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
// says what is wrong. A user name and password in a value are not given to the browser, whose
// command line every user of the machine can read; the browser asks for them when the proxy
// does.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vl::iexplore {

struct ProxySetting {
  std::vector<std::string> switches;  // none: the browser's own settings
  std::vector<std::string> notes;     // for the user, one line each
  std::string error;                  // lines; not empty for a wrong value
};

// Reads the variables through getenv (a name's value, or null when it is unset).
ProxySetting proxySetting(const std::function<const char*(const char*)>& getenv);

}  // namespace vl::iexplore
