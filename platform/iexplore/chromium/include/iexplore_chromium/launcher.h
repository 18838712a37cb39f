// Chromium's side of the start: which program, with which command line and environment, over
// which descriptors; the private profile (profiles.h) and the tester's proxy (proxy_setting.h)
// come from the browser server.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "iexplore/profiles.h"
#include "iexplore/program_search.h"
#include "iexplore/proxy_setting.h"

namespace vl::iexplore {

// findBrowser() with Chromium's programs: chromium, chromium-browser, google-chrome.
BrowserSearch findBrowser(const char* setting, const char* searchPath);

// findBrowser's program alone; nothing when there is none.
std::optional<std::string> findBrowserExecutable(const char* setting, const char* searchPath);

struct LaunchOptions {
  std::string executable;
  std::string profileDir;
  bool headless = false;
  bool noSandbox = false;
  bool wayland = false;  // a Wayland display and no X display: use Chromium's Wayland backend
  bool keepStderr = false;
  // Give the browser the extra copy of its command pipe's write end (below), so that it stays
  // open after the tool has ended.
  bool outlive = true;
  // A descriptor the browser is given to hold for as long as it runs, on the next free number
  // after the pipes' (ProfileKeeper::browserFd); -1 for none.
  int keeperFd = -1;
  std::vector<std::string> proxyArgs;  // proxySwitches()
  // More switches; a --disable-features among them is merged with the quiet browser's.
  std::vector<std::string> extraArgs;
};

// The command line for these options (argv[0] included): a quiet browser (quiet_browser.h).
std::vector<std::string> browserArguments(const LaunchOptions& options);

// The browser's environment: the given one, with TMPDIR in the profile (<profile>/tmp, unless
// the path of the socket Chromium makes there would be too long and the inherited TMPDIR can
// be used) and the crash handler's reports in <profile>/Crash Reports, so that what the browser
// leaves goes with its profile.
std::vector<std::string> browserEnvironment(const LaunchOptions& options, const char* const* environment);

struct LaunchedBrowser {
  pid_t pid = -1;
  int commandFd = -1;  // our end of the browser's fd 3
  int eventFd = -1;    // our end of the browser's fd 4
};

// Starts the browser in a session of its own with the debugging pipe on fds 3 and 4, (with
// outlive) a second copy of the command pipe's write end on fd 5: the browser then never sees
// end-of-file on its command pipe, so it keeps running after the tool has ended; and the
// keeper's descriptor after those. stdin and (unless keepStderr) stdout/stderr are /dev/null;
// no other descriptor of ours reaches it. A profile is
// given its directories and the quiet browser's preferences first. On failure returns nothing
// and sets errno.
std::optional<LaunchedBrowser> spawnBrowser(const LaunchOptions& options);

// A parsed proxy as Chromium's switches; none for the browser's own settings.
std::vector<std::string> proxySwitches(const ProxySetting& proxy);

}  // namespace vl::iexplore
