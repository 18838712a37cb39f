// Host errno values in Windows error terms, for the kernel's own sources.
#pragma once

#include <string>

#include "kernel/winbase.h"

namespace vl::kernel {

// hostPath is the path the failing call named, when there is one: ENOENT is then
// ERROR_PATH_NOT_FOUND if the path's directory is missing too, else ERROR_FILE_NOT_FOUND.
DWORD windowsErrorFromErrno(int err, const std::string& hostPath = {});

}  // namespace vl::kernel
