// The tester's proxy as Chromium's switches.
#include <string>
#include <vector>

#include "iexplore/proxy_setting.h"
#include "iexplore_chromium/launcher.h"

namespace vl::iexplore {
namespace {

// Routes loopback and local names through the proxy as well: the browser leaves them out of
// every proxy unless told. Of the bypass rules, the last that matches decides: this comes first,
// so that no_proxy can still name loopback.
constexpr char kLoopbackToo[] = "<-loopback>";

}  // namespace

std::vector<std::string> proxySwitches(const ProxySetting& proxy) {
  switch (proxy.mode) {
    case ProxySetting::Mode::Browser:
      return {};
    case ProxySetting::Mode::Direct:
      return {"--no-proxy-server"};
    case ProxySetting::Mode::Proxied:
      break;
  }
  std::string servers;
  if (proxy.all) {
    servers = proxy.all->url();
  } else {
    for (const auto& [scheme, server] : {std::pair{"http", &proxy.http}, std::pair{"https", &proxy.https}}) {
      if (!*server) continue;
      if (!servers.empty()) servers += ';';
      servers += std::string(scheme) + "=" + (*server)->url();
    }
  }
  std::string bypass = kLoopbackToo;
  for (const ProxyBypass& b : proxy.bypass) {
    bypass += ";" + b.pattern;
    if (b.subdomains) bypass += ";*." + b.pattern;
  }
  return {"--proxy-server=" + servers, "--proxy-bypass-list=" + bypass,
          "--force-webrtc-ip-handling-policy=disable_non_proxied_udp"};
}

}  // namespace vl::iexplore
