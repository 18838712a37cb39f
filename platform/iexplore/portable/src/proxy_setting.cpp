/*
 * Turns the proxy environment variables into the settings a browser is started with, or into an
 * error text. proxySetting() takes VELLOC_PROXY first and stops there if it is set; otherwise it
 * reads the http and https variables, and the no_proxy list only when one of them gave a proxy.
 * parseProxy() checks a single value and bypassRules() splits the list; both hand back a problem
 * text that wrongValue() wraps with the variable's name. A value that does not parse ends the
 * reading with an error instead of being skipped.
 */
#include "iexplore/proxy_setting.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string_view>
#include <tuple>

namespace vl::iexplore {
namespace {

constexpr char kForm[] =
    "is [scheme://]host[:port], scheme http (the default), https, socks4 or socks5 (see velloc(1))";
constexpr char kNoProxyForm[] =
    "no_proxy is a comma-separated list of host names, .domains, host:port, IP addresses, "
    "networks (a.b.c.d/n) or * (see velloc(1))";
struct Proxy {
  ProxyServer server;
  bool hadCredentials = false;
};

struct Parsed {
  std::optional<Proxy> proxy;
  std::string problem;
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The value as it can be shown: a password in it never is, nor a control character.
std::string shown(std::string_view value) {
  std::string v(value);
  // The last '@' ends the credentials, as in parseProxy(), so a password with an '@' of its own is
  // covered whole: me:a@b@host becomes ***@host.
  if (const std::size_t at = v.rfind('@'); at != std::string::npos) {
    const std::size_t scheme = v.find("://");
    const std::size_t from = scheme != std::string::npos && scheme < at ? scheme + 3 : 0;
    v.replace(from, at - from, "***");
  }
  std::string out;
  for (unsigned char c : v) {
    // The bytes are unsigned, so UTF-8 text (0x80 and up) passes through unchanged; a newline
    // becomes the four characters \x0A.
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

bool isHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

std::optional<int> parsePort(std::string_view digits) {
  // Five digits at most keep std::stoi from overflowing, and the digit test shuts out the signs
  // and spaces it would accept. 00080 passes as 80; 0 and 65536 fail the range below.
  if (digits.empty() || digits.size() > 5 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int port = std::stoi(std::string(digits));
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

Parsed parseProxy(std::string_view value) {
  Parsed p;
  std::string_view rest = value;
  std::string scheme = "http";
  // Without "://" the whole value is the authority and the scheme stays http, so proxy:3128 means
  // an http proxy on port 3128.
  if (const std::size_t sep = rest.find("://"); sep != std::string_view::npos) {
    scheme = lower(rest.substr(0, sep));
    rest.remove_prefix(sep + 3);
  }
  int defaultPort = 0;
  if (scheme == "http") {
    defaultPort = 80;
  } else if (scheme == "https") {
    defaultPort = 443;
  } else if (scheme == "socks4") {
    defaultPort = 1080;
  } else if (scheme == "socks5" || scheme == "socks5h") {
    scheme = "socks5";
    defaultPort = 1080;
  } else {
    p.problem = "the scheme " + scheme + " is not one the browser can use";
    return p;
  }
  // Nothing after the authority but one slash.
  if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
    // Only a slash that is the last character gets through: host:80/ loses it, host:80/x is
    // refused. The credentials are still in rest here, so a '/' inside them is refused too.
    if (slash + 1 != rest.size()) {
      p.problem = "a proxy has no path";
      return p;
    }
    rest.remove_suffix(1);
  }
  Proxy proxy;
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    proxy.hadCredentials = true;
    rest.remove_prefix(at + 1);
  }
  std::string host;
  std::string_view portText;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    // For [::1]:80 the bracket closes at 4, so three characters are taken: ::1. With no closing
    // bracket the length is 0, which avoids counting from npos; the test below then refuses the
    // value.
    const std::string_view inside = rest.substr(1, close == std::string_view::npos ? 0 : close - 1);
    if (close == std::string_view::npos || inside.empty() ||
        !std::all_of(inside.begin(), inside.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; })) {
      p.problem = "the host is not an IPv6 address in brackets";
      return p;
    }
    host = "[" + std::string(inside) + "]";
    rest.remove_prefix(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        p.problem = "a port follows the host after a colon";
        return p;
      }
      portText = rest.substr(1);
      // A colon with nothing after it must not count as no port, which would select the default.
      // The "-" is no digit, so parsePort() refuses it.
      if (portText.empty()) portText = "-";
    }
  } else {
    // The first colon splits host and port, so an IPv6 address without brackets fails: fe80::1
    // gives the host fe80 and the port text :1.
    const std::size_t colon = rest.find(':');
    host = std::string(rest.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = rest.substr(colon + 1);
      if (portText.empty()) portText = "-";
    }
    if (host.empty()) {
      p.problem = "the host is missing";
      return p;
    }
    if (!std::all_of(host.begin(), host.end(), isHostChar) || host.size() > 253) {
      p.problem = "the host is not a host name or an address";
      return p;
    }
  }
  int port = defaultPort;
  if (!portText.empty()) {
    const auto parsed = parsePort(portText);
    if (!parsed) {
      p.problem = "the port is not a number from 1 to 65535";
      return p;
    }
    port = *parsed;
  }
  proxy.server = ProxyServer{scheme, host, port};
  p.proxy = proxy;
  return p;
}

// The entries of a no_proxy list: a name stands for itself and its subdomains.
std::optional<std::vector<ProxyBypass>> bypassRules(std::string_view list, bool& none, std::string& problem) {
  std::vector<ProxyBypass> rules;
  none = false;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    std::string entry(list.substr(start, end - start));
    start = end + 1;
    const std::size_t b = entry.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    entry = entry.substr(b, entry.find_last_not_of(" \t") - b + 1);
    if (entry == "*") {
      // The scan goes on after a *, so a bad entry later in the list is still reported.
      none = true;
      continue;
    }
    const bool valid = std::all_of(entry.begin(), entry.end(), [](char c) {
      return isHostChar(c) || c == '*' || c == ':' || c == '/' || c == '[' || c == ']';
    });
    if (!valid) {
      problem = "\"" + shown(entry) + "\" is not a host name, domain or address";
      return std::nullopt;
    }
    // A bare IPv6 address is written in brackets.
    if (std::count(entry.begin(), entry.end(), ':') > 1 && entry.front() != '[' && entry.find('/') == std::string::npos) {
      entry = "[" + entry + "]";
    }
    const bool pattern = entry.find('*') != std::string::npos || entry.find('/') != std::string::npos ||
                         entry.front() == '[' ||
                         std::all_of(entry.begin(), entry.end(), [](char c) {
                           return (c >= '0' && c <= '9') || c == '.' || c == ':';
                         });
    if (pattern) {
      rules.push_back(ProxyBypass{entry, false});
      continue;
    }
    if (entry.front() == '.') entry.erase(0, 1);
    rules.push_back(ProxyBypass{entry, true});
  }
  return rules;
}

const char* firstSet(const std::function<const char*(const char*)>& getenv, const char* a, const char* b,
                     const char** name) {
  // The first name given wins, which both callers make the lower-case one. A variable set to
  // nothing counts as unset, so an empty http_proxy lets HTTP_PROXY decide; *name is written only
  // when a value is found.
  for (const char* n : {a, b}) {
    const char* v = getenv(n);
    if (v && *v) {
      *name = n;
      return v;
    }
  }
  return nullptr;
}

std::string wrongValue(const char* name, const char* value, const std::string& problem) {
  return std::string(name) + "=\"" + shown(value) + "\": " + problem +
         "; the browser was not started, so that it cannot connect without the proxy";
}

}  // namespace

std::string ProxyServer::url() const { return scheme + "://" + host + ":" + std::to_string(port); }

ProxySetting proxySetting(const std::function<const char*(const char*)>& getenv) {
  ProxySetting setting;
  auto note = [&](const char* name, const Proxy& proxy) {
    if (proxy.hadCredentials) {
      setting.notes.push_back(std::string("the user name and password in ") + name +
                              " are not given to the browser (every user could read them on its command line); "
                              "it asks for them when the proxy does");
    }
  };
  // The tester's own setting: everything through it.
  if (const char* value = getenv("VELLOC_PROXY"); value && *value) {
    const Parsed p = parseProxy(value);
    if (!p.proxy) {
      setting.error = wrongValue("VELLOC_PROXY", value, p.problem) + "\nVELLOC_PROXY " + kForm;
      return setting;
    }
    note("VELLOC_PROXY", *p.proxy);
    setting.mode = ProxySetting::Mode::Proxied;
    setting.all = p.proxy->server;
    return setting;
  }

  // The standard variables.
  ProxySetting proxied;
  // The servers gather in proxied and move to setting only at the end, so an error return carries
  // no half-read result. Each tuple pairs the slot to fill with its two variable names.
  for (const auto& [server, lowerName, upperName] :
       {std::tuple{&proxied.http, "http_proxy", "HTTP_PROXY"}, std::tuple{&proxied.https, "https_proxy", "HTTPS_PROXY"}}) {
    const char* name = nullptr;
    const char* value = firstSet(getenv, lowerName, upperName, &name);
    if (!value) continue;
    const Parsed p = parseProxy(value);
    if (!p.proxy) {
      setting.error = wrongValue(name, value, p.problem) + "\n" + name + " " + kForm;
      return setting;
    }
    note(name, *p.proxy);
    *server = p.proxy->server;
  }
  if (!proxied.http && !proxied.https) return setting;

  const char* noProxyName = nullptr;
  if (const char* list = firstSet(getenv, "no_proxy", "NO_PROXY", &noProxyName)) {
    bool none = false;
    std::string problem;
    const auto parsed = bypassRules(list, none, problem);
    if (!parsed) {
      setting.error = wrongValue(noProxyName, list, problem) + "\n" + kNoProxyForm;
      return setting;
    }
    // A * beats the servers read above: they are dropped with proxied, and the mode alone says to
    // connect directly.
    if (none) {
      setting.mode = ProxySetting::Mode::Direct;
      return setting;
    }
    proxied.bypass = *parsed;
  }
  setting.mode = ProxySetting::Mode::Proxied;
  setting.http = std::move(proxied.http);
  setting.https = std::move(proxied.https);
  setting.bypass = std::move(proxied.bypass);
  return setting;
}

}  // namespace vl::iexplore
