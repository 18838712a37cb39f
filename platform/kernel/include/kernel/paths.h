// The Windows-style view of host paths. The API presents paths with '\' separators and maps
// them to host paths at the boundary, so that code written for Windows paths works unchanged.
//
// Windows view -> host:
//   '\' and '/' are both separators (as Windows accepts both) and become '/'.
//   A leading drive designator "X:" followed by a separator is dropped: every drive is the
//   host's root, so "C:\tmp\a.htm" is "/tmp/a.htm". Nothing else is special.
// Host -> Windows view:
//   '/' becomes '\'. No drive letter is ever produced. A relative host path whose first
//   component looks like a drive ("c:x/...") gets a ".\" in front, so it maps back to the same
//   file instead of to the root.
// A backslash inside a host file name has no form in the Windows view: it would come back as
// a separator. representableInWindows() tells such paths apart; the kernel's functions that
// report host paths (temp directory, module path) refuse them rather than name another file.
// The mapping works on bytes: no code page 949 trail byte is '\' or '/'.
// Every representable host path comes back from the round trip naming the same file (the same
// string, except for the ".\" put in front of a drive-like relative path).
#pragma once

#include <string>
#include <string_view>

namespace vl::kernel {

std::string hostPathFromWindows(std::string_view windowsPath);
std::string windowsPathFromHost(std::string_view hostPath);

// True when the host path survives the round trip through the Windows view unchanged.
bool representableInWindows(std::string_view hostPath);

}  // namespace vl::kernel
