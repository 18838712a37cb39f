// The thread's last-error value of the Win32 API.
#pragma once

#include "base/wintypes.h"
#include "base/winerror.h"

DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

namespace vl::kernel {

// The Win32 error that best names a failed host call's errno (ERROR_ACCESS_DENIED for those
// without a closer match).
DWORD win32ErrorFromErrno(int error);

}  // namespace vl::kernel
