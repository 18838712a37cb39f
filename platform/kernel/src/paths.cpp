/*
 * Rewrites path text between Windows and host spelling by changing separators and drive prefixes,
 * without touching the file system.
 */
#include "kernel/paths.h"

namespace vl::kernel {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "X:" at the start, followed by a separator or nothing.
bool startsWithDrive(std::string_view p) {
  return p.size() >= 2 && isDriveLetter(p[0]) && p[1] == ':' && (p.size() == 2 || isSeparator(p[2]));
}

}  // namespace

std::string hostPathFromWindows(std::string_view windowsPath) {
  std::string_view p = windowsPath;
  if (startsWithDrive(p)) {
    // The drive letter is dropped whatever it is: "D:\a" gives "/a".
    p.remove_prefix(2);
    if (p.empty()) return "/";
  }
  std::string host(p);
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

std::string windowsPathFromHost(std::string_view hostPath) {
  std::string win;
  win.reserve(hostPath.size() + 2);
  // A relative host name like "c:/x" would read as a drive; it becomes ".\c:\x", which
  // hostPathFromWindows turns into "./c:/x".
  if (startsWithDrive(hostPath)) win = ".\\";
  for (char c : hostPath) win += c == '/' ? '\\' : c;
  return win;
}

bool representableInWindows(std::string_view hostPath) {
  return hostPath.find('\\') == std::string_view::npos;
}

}  // namespace vl::kernel
