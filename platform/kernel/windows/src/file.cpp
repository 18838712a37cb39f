// CFile over a Win32 file handle (file_common.cpp holds what is the same on Linux).
#include "kernel/file.h"

#include <cstdint>

#include "file_error.h"

namespace {

using vl::kernel::throwFileError;

[[noreturn]] void throwLastError(LPCTSTR fileName) { throwFileError(::GetLastError(), fileName); }

}  // namespace

HANDLE CFile::openHost(LPCTSTR lpszFileName, UINT nOpenFlags, DWORD* error) {
  auto fail = [&](DWORD e) {
    *error = e;
    return hFileNull;
  };

  DWORD access;
  switch (nOpenFlags & 0x3) {
    case modeRead: access = GENERIC_READ; break;
    case modeWrite: access = GENERIC_WRITE; break;
    case modeReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    default: return fail(ERROR_INVALID_PARAMETER);
  }
  DWORD share;
  switch (nOpenFlags & 0x70) {
    case shareCompat:
    case shareExclusive: share = 0; break;
    case shareDenyWrite: share = FILE_SHARE_READ; break;
    case shareDenyRead: share = FILE_SHARE_WRITE; break;
    case shareDenyNone: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: return fail(ERROR_INVALID_PARAMETER);
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, (nOpenFlags & modeNoInherit) ? FALSE : TRUE};

  const bool create = (nOpenFlags & modeCreate) != 0;
  const bool truncate = create && (nOpenFlags & modeNoTruncate) == 0;
  const bool writes = access != GENERIC_READ;
  // Whatever may create or change the file does not go through a link planted at its name: the
  // link itself is opened, and refused below. Truncation waits until the file is known to be a
  // plain file.
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | ((create || writes) ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE h = ::CreateFileA(lpszFileName, access, share, &sa, create ? OPEN_ALWAYS : OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(::GetLastError());
  const bool created = create && ::GetLastError() != ERROR_ALREADY_EXISTS;

  auto failClosing = [&](DWORD error) {
    ::CloseHandle(h);
    return fail(error);
  };
  if (create || writes) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) return failClosing(::GetLastError());
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
      return failClosing(ERROR_ACCESS_DENIED);
    // Windows refuses write access to a read-only file itself; an administrator under Wine
    // would be let through.
    if (!created && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) && (writes || truncate))
      return failClosing(ERROR_ACCESS_DENIED);
  }
  if (truncate && !created && (!::SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !::SetEndOfFile(h)))
    return failClosing(::GetLastError());

  return h;
}


ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
  requireOpen();
  DWORD method;
  switch (nFrom) {
    case begin: method = FILE_BEGIN; break;
    case current: method = FILE_CURRENT; break;
    case end: method = FILE_END; break;
    default: throwFileError(ERROR_INVALID_PARAMETER, m_strFileName);
  }
  LARGE_INTEGER distance;
  distance.QuadPart = lOff;
  LARGE_INTEGER pos;
  if (!::SetFilePointerEx(m_hFile, distance, &pos, method)) throwLastError(m_strFileName);
  return static_cast<ULONGLONG>(pos.QuadPart);
}

ULONGLONG CFile::GetPosition() const {
  requireOpen();
  LARGE_INTEGER pos;
  if (!::SetFilePointerEx(m_hFile, LARGE_INTEGER{}, &pos, FILE_CURRENT)) throwLastError(m_strFileName);
  return static_cast<ULONGLONG>(pos.QuadPart);
}

ULONGLONG CFile::GetLength() const {
  requireOpen();
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(m_hFile, &size)) throwLastError(m_strFileName);
  return static_cast<ULONGLONG>(size.QuadPart);
}

void CFile::SetLength(ULONGLONG dwNewLen) {
  requireOpen();
  if (dwNewLen > static_cast<ULONGLONG>(INT64_MAX)) throwFileError(ERROR_INVALID_PARAMETER, m_strFileName);
  const ULONGLONG position = GetPosition();
  LARGE_INTEGER length;
  length.QuadPart = static_cast<LONGLONG>(dwNewLen);
  if (!::SetFilePointerEx(m_hFile, length, nullptr, FILE_BEGIN) || !::SetEndOfFile(m_hFile))
    throwLastError(m_strFileName);
  // The position stays where it was, as with the C runtime's truncation.
  LARGE_INTEGER back;
  back.QuadPart = static_cast<LONGLONG>(position);
  ::SetFilePointerEx(m_hFile, back, nullptr, FILE_BEGIN);
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
  requireOpen();
  if (nCount == 0) return 0;
  if (lpBuf == nullptr) throwFileError(ERROR_INVALID_PARAMETER, m_strFileName);
  auto* out = static_cast<char*>(lpBuf);
  UINT total = 0;
  while (total < nCount) {
    DWORD got = 0;
    if (!::ReadFile(m_hFile, out + total, nCount - total, &got, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;  // the writer's end: end of data
      throwLastError(m_strFileName);
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
  requireOpen();
  if (nCount == 0) return;
  if (lpBuf == nullptr) throwFileError(ERROR_INVALID_PARAMETER, m_strFileName);
  const auto* in = static_cast<const char*>(lpBuf);
  UINT total = 0;
  while (total < nCount) {
    DWORD put = 0;
    if (!::WriteFile(m_hFile, in + total, nCount - total, &put, nullptr)) throwLastError(m_strFileName);
    if (put == 0) throwFileError(ERROR_DISK_FULL, m_strFileName);
    total += put;
  }
}

void CFile::Flush() {
  requireOpen();
  // A handle without anything to flush (a console, a pipe's read end) is not an error.
  if (!::FlushFileBuffers(m_hFile) && ::GetLastError() != ERROR_INVALID_HANDLE) throwLastError(m_strFileName);
}

void CFile::Close() {
  if (m_hFile == hFileNull) return;
  HANDLE h = m_hFile;
  const CString name = m_strFileName;
  m_hFile = hFileNull;
  m_bCloseOnDelete = FALSE;
  m_strFileName.Empty();
  if (!::CloseHandle(h)) throwLastError(name);
}

void CFile::Abort() {
  if (m_hFile == hFileNull) return;
  ::CloseHandle(m_hFile);
  m_hFile = hFileNull;
  m_bCloseOnDelete = FALSE;
  m_strFileName.Empty();
}
