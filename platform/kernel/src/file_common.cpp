// CFile's members that are the same on every platform: its life, the checks of Open before the
// host's open (file.cpp on Linux, windows/src/file.cpp on Windows), the name.
#include <algorithm>
#include <cstring>

#include "file_error.h"
#include "kernel/file.h"

namespace vl::kernel {

void throwFileError(DWORD error, LPCTSTR fileName) {
  ::SetLastError(error);
  AfxThrowFileException(CFileException::OsErrorToException(static_cast<LONG>(error)),
                        static_cast<LONG>(error), fileName);
}

}  // namespace vl::kernel

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

CFile::CFile() : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {}

CFile::CFile(HANDLE hFile) : m_hFile(hFile), m_bCloseOnDelete(FALSE) {}

CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : CFile() {
  CFileException error;
  if (!Open(lpszFileName, nOpenFlags, &error)) {
    AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
  }
}

CFile::~CFile() {
  if (m_hFile != hFileNull && m_bCloseOnDelete) Abort();
}

void CFile::requireOpen() const {
  if (m_hFile == hFileNull) vl::kernel::throwFileError(ERROR_INVALID_HANDLE, m_strFileName);
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  auto fail = [&](DWORD error) {
    ::SetLastError(error);
    if (pError != nullptr) {
      pError->m_cause = CFileException::OsErrorToException(static_cast<LONG>(error));
      pError->m_lOsError = static_cast<LONG>(error);
      pError->m_strFileName = lpszFileName;
    }
    return FALSE;
  };

  if (m_hFile != hFileNull) return fail(ERROR_INVALID_PARAMETER);  // already open
  m_bCloseOnDelete = FALSE;
  m_strFileName.Empty();

  if (lpszFileName == nullptr) return fail(ERROR_INVALID_PARAMETER);
  const size_t nameLength = std::strlen(lpszFileName);
  if (nameLength == 0) return fail(ERROR_PATH_NOT_FOUND);
  if (nameLength >= MAX_PATH) return fail(ERROR_FILENAME_EXCED_RANGE);

  DWORD error = ERROR_SUCCESS;
  const HANDLE h = openHost(lpszFileName, nOpenFlags, &error);
  if (h == hFileNull) return fail(error);
  m_hFile = h;
  m_bCloseOnDelete = TRUE;
  m_strFileName = lpszFileName;
  return TRUE;
}

CString CFile::GetFileName() const {
  const int slash = std::max(m_strFileName.ReverseFind('\\'), m_strFileName.ReverseFind('/'));
  return slash < 0 ? m_strFileName : m_strFileName.Mid(slash + 1);
}
