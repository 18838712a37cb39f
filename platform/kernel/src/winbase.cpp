#include "kernel/winbase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "kernel/paths.h"
#include "kernel/resources.h"
#include "oserror.h"

namespace vl::kernel {
namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

std::mutex g_tempPathMutex;
std::optional<std::string> g_tempPathForTesting;

bool parentDirectoryExists(const std::string& hostPath) {
  const auto slash = hostPath.find_last_of('/');
  std::string parent;
  if (slash == std::string::npos) {
    parent = ".";
  } else if (slash == 0) {
    parent = "/";
  } else {
    parent = hostPath.substr(0, slash);
  }
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string currentDirectory() {
  std::string buf(256, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::strlen(buf.c_str()));
      return buf;
    }
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
}

// The host directory GetTempPathA reports.
std::string hostTempDirectory() {
  const char* env = std::getenv("TMPDIR");
  if (env == nullptr || *env == '\0') return "/tmp";
  std::string dir = env;
  if (dir.front() != '/') {
    const std::string cwd = currentDirectory();
    if (cwd.empty()) return "/tmp";
    dir = cwd == "/" ? "/" + dir : cwd + "/" + dir;
  }
  // A directory the Windows view cannot name would make every path in it name another file.
  if (!representableInWindows(dir)) return "/tmp";
  return dir;
}

}  // namespace

void setTempPathForTesting(std::optional<std::string> windowsPath) {
  std::lock_guard lock(g_tempPathMutex);
  g_tempPathForTesting = std::move(windowsPath);
}

DWORD windowsErrorFromErrno(int err, const std::string& hostPath) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      if (!hostPath.empty() && !parentDirectoryExists(hostPath)) return ERROR_PATH_NOT_FOUND;
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case ELOOP:
      // A symbolic link where none may be followed, or a loop of them.
      return ERROR_CANT_RESOLVE_FILENAME;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ESPIPE:
      return ERROR_SEEK_ON_DEVICE;
    case EIO:
      return ERROR_GEN_FAILURE;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

}  // namespace vl::kernel

DWORD GetLastError() { return vl::kernel::t_lastError; }

void SetLastError(DWORD dwErrCode) { vl::kernel::t_lastError = dwErrCode; }

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  std::optional<std::string> fixed;
  {
    std::lock_guard lock(vl::kernel::g_tempPathMutex);
    fixed = vl::kernel::g_tempPathForTesting;
  }
  std::string path;
  if (fixed) {
    path = std::move(*fixed);
  } else {
    path = vl::kernel::windowsPathFromHost(vl::kernel::hostTempDirectory());
    if (path.back() != '\\') path += '\\';
  }
  const auto length = static_cast<DWORD>(path.size());
  if (lpBuffer == nullptr || nBufferLength <= length) return length + 1;
  std::memcpy(lpBuffer, path.c_str(), path.size() + 1);
  return length;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
  if (lpFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string host = vl::kernel::hostPathFromWindows(lpFileName);
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0) {
    SetLastError(vl::kernel::windowsErrorFromErrno(errno, host));
    return FALSE;
  }
  if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // unlink removes the directory entry: a link goes, its target stays.
  if (::unlink(host.c_str()) != 0) {
    SetLastError(vl::kernel::windowsErrorFromErrno(errno, host));
    return FALSE;
  }
  return TRUE;
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  if (lpModuleName != nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return vl::kernel::moduleInstance();
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::gettid()); }

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  if (hModule != nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::string exe(512, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    if (n < 0) {
      SetLastError(vl::kernel::windowsErrorFromErrno(errno));
      return 0;
    }
    if (static_cast<size_t>(n) < exe.size()) {
      exe.resize(static_cast<size_t>(n));
      break;
    }
    exe.resize(exe.size() * 2);
  }
  if (!vl::kernel::representableInWindows(exe)) {
    SetLastError(ERROR_BAD_PATHNAME);
    return 0;
  }
  const std::string path = vl::kernel::windowsPathFromHost(exe);
  if (nSize == 0 || lpFilename == nullptr) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= nSize) {
    std::memcpy(lpFilename, path.data(), nSize - 1);
    lpFilename[nSize - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}
