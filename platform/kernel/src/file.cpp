// CFile over a host file descriptor (file_common.cpp holds what is the same on Windows).
#include "kernel/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "file_error.h"
#include "kernel/paths.h"
#include "oserror.h"

namespace {

using vl::kernel::throwFileError;

[[noreturn]] void throwErrno(int err, LPCTSTR fileName) {
  throwFileError(vl::kernel::windowsErrorFromErrno(err), fileName);
}

// The descriptor number itself is the handle value, and fd() reverses the cast. Descriptor 0
// therefore becomes a null handle that is still open, which is why openness is tested against
// hFileNull and not against null.
HANDLE handleFromFd(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }

// How often a create races with another process deleting the file before giving up.
constexpr int kCreateAttempts = 8;

}  // namespace

// ---------------------------------------------------------------------------------------------
// CFile

int CFile::fd() const { return static_cast<int>(reinterpret_cast<intptr_t>(m_hFile)); }

HANDLE CFile::openHost(LPCTSTR lpszFileName, UINT nOpenFlags, DWORD* error) {
  auto fail = [&](DWORD e) {
    *error = e;
    return hFileNull;
  };

  int access;
  switch (nOpenFlags & 0x3) {
    case modeRead: access = O_RDONLY; break;
    case modeWrite: access = O_WRONLY; break;
    case modeReadWrite: access = O_RDWR; break;
    default: return fail(ERROR_INVALID_PARAMETER);
  }
  const UINT share = nOpenFlags & 0x70;
  if (share > shareDenyNone) return fail(ERROR_INVALID_PARAMETER);

  const bool create = (nOpenFlags & modeCreate) != 0;
  const bool truncate = create && (nOpenFlags & modeNoTruncate) == 0;
  const bool writes = access != O_RDONLY;
  // Whatever may create or change the file does not go through a link planted at its name.
  const int baseFlags = access | O_CLOEXEC | (create || writes ? O_NOFOLLOW : 0);
  const std::string host = vl::kernel::hostPathFromWindows(lpszFileName);

  int fd = -1;
  bool created = false;
  if (create) {
    // Exclusive creation first, so that we know whether the file is ours; an existing one is
    // then opened without O_CREAT. O_NONBLOCK keeps a FIFO at the name from blocking the open;
    // it is refused below.
    for (int attempt = 0; fd < 0; ++attempt) {
      fd = ::open(host.c_str(), baseFlags | O_CREAT | O_EXCL | O_NONBLOCK, 0666);
      if (fd >= 0) {
        created = true;
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EEXIST) return fail(vl::kernel::windowsErrorFromErrno(errno, host));
      fd = ::open(host.c_str(), baseFlags | O_NONBLOCK);
      if (fd >= 0) break;
      if (errno == EINTR) continue;
      // Gone between the two opens: try creating again, a few times.
      if (errno != ENOENT || attempt + 1 >= kCreateAttempts) {
        return fail(vl::kernel::windowsErrorFromErrno(errno, host));
      }
    }
  } else {
    do {
      fd = ::open(host.c_str(), baseFlags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(vl::kernel::windowsErrorFromErrno(errno, host));
  }

  auto failClosing = [&](DWORD error) {
    ::close(fd);
    return fail(error);
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) return failClosing(vl::kernel::windowsErrorFromErrno(errno));
  if (create && !S_ISREG(st.st_mode)) return failClosing(ERROR_ACCESS_DENIED);
  // A file someone else put at the name (a shared temporary directory's predictable names) is
  // theirs: creating over it would hand our data to them, or cut theirs.
  if (create && !created && st.st_uid != ::geteuid()) return failClosing(ERROR_ACCESS_DENIED);
  const bool readOnly = (st.st_mode & S_IWUSR) == 0;
  if (!created && readOnly && (writes || truncate)) return failClosing(ERROR_ACCESS_DENIED);
  if (create) {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
      return failClosing(vl::kernel::windowsErrorFromErrno(errno));
    }
  }
  // Before truncating: a refused open leaves another opener's file as it was. Only a lock
  // held elsewhere refuses; a file system without locks allows everyone.
  if (::flock(fd, (share == shareExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    return failClosing(ERROR_SHARING_VIOLATION);
  }
  if (truncate && !created && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    return failClosing(vl::kernel::windowsErrorFromErrno(errno));
  }

  return handleFromFd(fd);
}

// Returns the new offset from the start. In a 10-byte file, Seek(-4, end) gives 6, while Seek(-11,
// end) would land before the start and throws badSeek. Moving past the end is allowed for regular
// files and does not lengthen them.
ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
  requireOpen();
  int whence;
  switch (nFrom) {
    case begin: whence = SEEK_SET; break;
    case current: whence = SEEK_CUR; break;
    case end: whence = SEEK_END; break;
    default: throwFileError(ERROR_INVALID_PARAMETER, m_strFileName);
  }
  const off_t pos = ::lseek(fd(), static_cast<off_t>(lOff), whence);
  if (pos < 0) {
    // The origin was validated above, so EINVAL here is taken to mean a target before the start of
    // the file.
    throwFileError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : vl::kernel::windowsErrorFromErrno(errno),
                   m_strFileName);
  }
  return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetPosition() const {
  requireOpen();
  const off_t pos = ::lseek(fd(), 0, SEEK_CUR);
  if (pos < 0) throwErrno(errno, m_strFileName);
  return static_cast<ULONGLONG>(pos);
}

// Asks for the size through fstat, so the file position does not move.
ULONGLONG CFile::GetLength() const {
  requireOpen();
  struct stat st;
  if (::fstat(fd(), &st) != 0) throwErrno(errno, m_strFileName);
  return static_cast<ULONGLONG>(st.st_size);
}

void CFile::SetLength(ULONGLONG dwNewLen) {
  requireOpen();
  // off_t is signed; a larger value would turn negative in the cast below.
  if (dwNewLen > static_cast<ULONGLONG>(INT64_MAX)) throwFileError(ERROR_INVALID_PARAMETER, m_strFileName);
  // The file position stays where it was, even if it now lies past the end. Bytes added by growing
  // the file read as zero.
  if (::ftruncate(fd(), static_cast<off_t>(dwNewLen)) != 0) throwErrno(errno, m_strFileName);
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
  requireOpen();
  if (nCount == 0) return 0;
  if (lpBuf == nullptr) throwFileError(ERROR_INVALID_PARAMETER, m_strFileName);
  auto* out = static_cast<char*>(lpBuf);
  UINT total = 0;
  // One read may deliver less than asked, so the loop goes on until the count is met or read
  // returns 0. For 100 bytes it may get 60, then ask for the remaining 40 at out + 60. An error
  // midway throws, and the count read so far is lost to the caller.
  while (total < nCount) {
    const ssize_t n = ::read(fd(), out + total, nCount - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno, m_strFileName);
    }
    if (n == 0) break;
    total += static_cast<UINT>(n);
  }
  return total;
}

// Bytes written before a failure stay in the file, so an exception does not mean that nothing
// changed.
void CFile::Write(const void* lpBuf, UINT nCount) {
  requireOpen();
  if (nCount == 0) return;
  if (lpBuf == nullptr) throwFileError(ERROR_INVALID_PARAMETER, m_strFileName);
  const auto* in = static_cast<const char*>(lpBuf);
  UINT total = 0;
  while (total < nCount) {
    const ssize_t n = ::write(fd(), in + total, nCount - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno, m_strFileName);
    }
    // A write that makes no progress is reported as a full disk; otherwise the loop could repeat
    // forever.
    if (n == 0) throwFileError(ERROR_DISK_FULL, m_strFileName);
    total += static_cast<UINT>(n);
  }
}

void CFile::Flush() {
  requireOpen();
  // EINVAL and EROFS: an object without anything to synchronise (a pipe, a device).
  if (::fsync(fd()) != 0 && errno != EINVAL && errno != EROFS) throwErrno(errno, m_strFileName);
}

// The object is marked closed before the descriptor is released, so it is closed even if this
// throws. A later Abort then cannot close the same number again, which might by then belong to
// another file. The name is copied first because the exception needs it.
void CFile::Close() {
  if (m_hFile == hFileNull) return;
  const int descriptor = fd();
  const CString name = m_strFileName;
  m_hFile = hFileNull;
  m_bCloseOnDelete = FALSE;
  m_strFileName.Empty();
  // On Linux the descriptor is gone even when close reports EINTR; it must not be retried.
  if (::close(descriptor) != 0 && errno != EINTR) throwErrno(errno, name);
}

void CFile::Abort() {
  if (m_hFile == hFileNull) return;
  ::close(fd());
  m_hFile = hFileNull;
  m_bCloseOnDelete = FALSE;
  m_strFileName.Empty();
}
