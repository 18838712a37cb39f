// Win32 file and module services over the host, in the Windows-style path view (kernel/paths.h).
#pragma once

#include <optional>
#include <string>

#include "base/winerror.h"
#include "base/wintypes.h"

#ifndef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#endif

// Error codes the file services report beyond those in base/winerror.h.
#ifndef ERROR_INVALID_FUNCTION
#define ERROR_INVALID_FUNCTION 1L
#endif
#ifndef ERROR_TOO_MANY_OPEN_FILES
#define ERROR_TOO_MANY_OPEN_FILES 4L
#endif
#ifndef ERROR_WRITE_PROTECT
#define ERROR_WRITE_PROTECT 19L
#endif
#ifndef ERROR_GEN_FAILURE
#define ERROR_GEN_FAILURE 31L
#endif
#ifndef ERROR_SHARING_VIOLATION
#define ERROR_SHARING_VIOLATION 32L
#endif
#ifndef ERROR_LOCK_VIOLATION
#define ERROR_LOCK_VIOLATION 33L
#endif
#ifndef ERROR_HANDLE_EOF
#define ERROR_HANDLE_EOF 38L
#endif
#ifndef ERROR_FILE_EXISTS
#define ERROR_FILE_EXISTS 80L
#endif
#ifndef ERROR_DISK_FULL
#define ERROR_DISK_FULL 112L
#endif
#ifndef ERROR_INVALID_NAME
#define ERROR_INVALID_NAME 123L
#endif
#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif
#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131L
#endif
#ifndef ERROR_SEEK_ON_DEVICE
#define ERROR_SEEK_ON_DEVICE 132L
#endif
#ifndef ERROR_DIR_NOT_EMPTY
#define ERROR_DIR_NOT_EMPTY 145L
#endif
#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161L
#endif
#ifndef ERROR_ALREADY_EXISTS
#define ERROR_ALREADY_EXISTS 183L
#endif
#ifndef ERROR_CANT_RESOLVE_FILENAME
#define ERROR_CANT_RESOLVE_FILENAME 1921L
#endif

// The calling thread's last error.
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

// The user's temporary directory: TMPDIR when it is set to a non-empty path the Windows view
// can show (made absolute against the working directory), else /tmp; always with a trailing
// backslash. Returns the length without the terminating zero; when the buffer is too small,
// the size it needs (terminating zero included) and the buffer is left alone.
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);

// Removes the file, never the target of a symbolic link at the path (the link itself goes).
// As with the Windows read-only attribute, a file whose owner has no write permission is
// read-only and is refused with ERROR_ACCESS_DENIED, whoever asks. Directories are refused.
BOOL DeleteFileA(LPCSTR lpFileName);

// NULL: the running executable's path. The text is cut to nSize - 1 characters and
// terminated when it does not fit (the result is then nSize, last error
// ERROR_INSUFFICIENT_BUFFER). Another module handle: 0, ERROR_MOD_NOT_FOUND.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

// NULL: the program's module (the handle FindResourceA and LoadIconA take). A module name:
// NULL, ERROR_MOD_NOT_FOUND; the program loads no modules of its own.
HMODULE GetModuleHandleA(LPCSTR lpModuleName);

// The calling thread's id (the host's, never 0), as hooks and window threads name it.
DWORD GetCurrentThreadId();

namespace vl::kernel {

// Test hook: GetTempPathA reports exactly this text (no backslash added) until reset with
// nullopt.
void setTempPathForTesting(std::optional<std::string> windowsPath);

}  // namespace vl::kernel
