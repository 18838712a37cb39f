// How CFile raises a failure, on every platform: the thread's last error set, then a
// CFileException for the error's cause.
#pragma once

#include "kernel/file.h"

namespace vl::kernel {

[[noreturn]] void throwFileError(DWORD error, LPCTSTR fileName);

}  // namespace vl::kernel
