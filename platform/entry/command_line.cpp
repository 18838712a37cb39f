#include "command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "kernel/winbase.h"
#include "kernel/winver.h"

namespace vl::entry {
namespace {

// One line for each setting the command reads, as velloc(1) lists them.
constexpr const char* kHelp =
    "Usage: velloc [--help | --version]\n"
    "\n"
    "Velloc starts its own browser and records every navigation the browser is\n"
    "asked to make, for the page and for each of its frames, as a record of URL,\n"
    "post data, headers and target frame at the top of a read-only log in a window\n"
    "over the browser's right edge. The browser is the first of chromium,\n"
    "chromium-browser and google-chrome found on PATH, or the one VELLOC_BROWSER\n"
    "names. The program takes no arguments.\n"
    "\n"
    "Options:\n"
    "  -h, --help       show this help and exit\n"
    "      --version    show the version and exit\n"
    "\n"
    "Environment (velloc(1) tells more of each):\n"
    "  VELLOC_BROWSER   the browser and its arguments, split into words as sh does\n"
    "  VELLOC_PROXY     the browser's proxy for all requests: [scheme://]host[:port]\n"
    "  http_proxy       proxy for http URLs, without VELLOC_PROXY (or HTTP_PROXY)\n"
    "  https_proxy      proxy for https URLs, without VELLOC_PROXY (or HTTPS_PROXY)\n"
    "  no_proxy         hosts that go around those two proxies (or NO_PROXY)\n"
    "  VELLOC_OPENER    the program that opens the About box's links (xdg-open)\n"
    "  DISPLAY          the X display for Velloc's windows and the browser's\n"
    "  WAYLAND_DISPLAY  the Wayland display for them\n"
    "  QT_QPA_PLATFORM  Qt's platform for Velloc's windows (offscreen: none shown)\n"
    "  TMPDIR           where the start page and the browser's profiles go (/tmp)\n"
    "\n"
    "Without a display, 'xvfb-run -a velloc' gives it a virtual one.\n";

// A variable that is set but empty counts as missing.
bool has(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// The version resource of the executable itself, read the way the About box reads it.
std::optional<std::vector<BYTE>> ownVersionBlock() {
  std::vector<char> path(4096);
  const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A result that fills the whole buffer means the path was cut short, so it is treated as a
  // failure.
  if (n == 0 || n >= path.size()) return std::nullopt;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.data(), &handle);
  if (size == 0) return std::nullopt;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoA(path.data(), handle, size, block.data())) return std::nullopt;
  return block;
}

std::optional<std::string> versionString(const std::vector<BYTE>& block, const char* name) {
  LPVOID value = nullptr;
  UINT length = 0;
  // One translation entry takes 4 bytes, so a shorter value cannot be read below.
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4) return std::nullopt;
  DWORD translation = 0;
  // Copied out because value points into a byte block with no promise of DWORD alignment.
  std::memcpy(&translation, value, sizeof translation);
  char key[96];
  // The low word comes first in the key: a translation of 0x04B00409 gives the block name
  // 040904B0.
  std::snprintf(key, sizeof key, "\\StringFileInfo\\%04X%04X\\%s", unsigned{LOWORD(translation)},
                unsigned{HIWORD(translation)}, name);
  if (!VerQueryValueA(block.data(), key, &value, &length) || length == 0) return std::nullopt;
  return std::string(static_cast<const char*>(value));
}

int printVersion() {
  const auto block = ownVersionBlock();
  LPVOID value = nullptr;
  UINT length = 0;
  // The root query returns the fixed version data; its length and signature are checked before any
  // field is used.
  if (!block || !VerQueryValueA(block->data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO) ||
      static_cast<const VS_FIXEDFILEINFO*>(value)->dwSignature != VS_FFI_SIGNATURE) {
    std::fprintf(stderr, "velloc: cannot read the version resource of its own executable\n");
    return 1;
  }
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
  std::printf("velloc %u.%u.%u.%u\n", unsigned{HIWORD(info->dwFileVersionMS)}, unsigned{LOWORD(info->dwFileVersionMS)},
              unsigned{HIWORD(info->dwFileVersionLS)}, unsigned{LOWORD(info->dwFileVersionLS)});
  if (auto copyright = versionString(*block, "LegalCopyright")) std::printf("%s\n", copyright->c_str());
  std::printf("This is free software under the MIT License: there is NO WARRANTY.\n");
  return 0;
}

}  // namespace

std::optional<int> answerCommandLine(int argc, char** argv) {
  if (argc <= 1) return std::nullopt;
  const std::string arg = argv[1];
  if (argc == 2 && (arg == "--help" || arg == "-h")) {
    std::fputs(kHelp, stdout);
    // Output is buffered, so a write error such as a full disk may only show at the flush; it
    // turns the status into 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc == 2 && arg == "--version") {
    const int status = printVersion();
    return std::fflush(stdout) == 0 ? status : 1;
  }
  // The first argument that is not understood is the one named.
  int bad = 1;
  // Skips arguments that would be fine alone, so that 'velloc --help foo' complains about foo and
  // not about --help.
  while (bad < argc && (std::strcmp(argv[bad], "--help") == 0 || std::strcmp(argv[bad], "-h") == 0 ||
                        std::strcmp(argv[bad], "--version") == 0)) {
    ++bad;
  }
  // Each argument was a known option, so the mistake is giving more than one.
  if (bad == argc) {
    std::fprintf(stderr, "velloc: --help and --version go alone (see 'velloc --help')\n");
  } else if (argv[bad][0] == '-' && argv[bad][1] != '\0') {
    std::fprintf(stderr, "velloc: unknown option '%s' (see 'velloc --help')\n", argv[bad]);
  } else {
    std::fprintf(stderr, "velloc: takes no arguments, but was given '%s' (see 'velloc --help')\n", argv[bad]);
  }
  return 2;
}

std::optional<int> refuseWithoutDisplay() {
  // QT_QPA_PLATFORM is enough by itself, since a platform such as offscreen needs no display.
  if (has("DISPLAY") || has("WAYLAND_DISPLAY") || has("QT_QPA_PLATFORM")) return std::nullopt;
  std::fprintf(stderr,
               "velloc: no display to show its windows on (DISPLAY and WAYLAND_DISPLAY are unset): run it in a "
               "desktop session, under 'xvfb-run -a velloc', or take the tour on a virtual display with "
               "scripts/run from Velloc's source tree\n");
  return 1;
}

bool displayAnswers() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // Only the start is compared, because Qt allows options after the platform name, separated by a
  // colon.
  if (platform && (std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "minimal", 7) == 0))
    return true;
  // An unset or empty platform goes on to the X check, as does xcb; any other name gives the
  // unsure answer.
  if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0) return false;
  // A local X display, ":N" or ":N.S" (also "unix:N"): its socket, as the X library finds it
  // (the abstract name first, then the file). Anything else is left to Qt alone.
  const char* display = std::getenv("DISPLAY");
  if (!display) return false;
  std::string d = display;
  // Removes "unix" but keeps the colon, so "unix:0" becomes ":0".
  if (d.rfind("unix:", 0) == 0) d.erase(0, 4);
  if (d.size() < 2 || d[0] != ':') return false;
  const std::size_t dot = d.find('.');
  // Drops the screen part: in ":1.0" the dot is at 2, so one character is taken and the number is
  // "1".
  const std::string number = d.substr(1, dot == std::string::npos ? std::string::npos : dot - 1);
  // The six-digit limit also bounds the copy into sun_path: the path is at most 16 + 6 = 22 bytes,
  // plus one for the abstract form.
  if (number.empty() || number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::string path = "/tmp/.X11-unix/X" + number;
  for (bool abstract : {true, false}) {
    // Each attempt gets a fresh socket, as one whose connect failed is not reliably reusable.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte, which the zeroed addr already provides, so the
    // text is placed one byte later.
    std::memcpy(addr.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    // The exact length matters for the abstract form, where trailing zero bytes would count as
    // part of the name.
    const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
    ::close(fd);
    if (answered) return true;
  }
  return false;
}

void cannotOpenWindows(const char* reason) {
  std::fprintf(stderr, "velloc: cannot open its windows: %s\n", reason);
  // _exit does not flush stdio buffers or run exit handlers, so the message is flushed by hand
  // first.
  std::fflush(stderr);
  // From inside Qt's start: nothing of the program exists yet to be ended in order.
  ::_exit(1);
}

}  // namespace vl::entry
