#include "base/exceptions.h"

#include <cstring>

void CException::Delete() {
  if (m_bAutoDelete) delete this;
}

static BOOL copyMessage(const char* text, LPTSTR out, UINT nMax) {
  if (out == nullptr || nMax == 0) return FALSE;
  std::strncpy(out, text, nMax - 1);
  out[nMax - 1] = '\0';
  return TRUE;
}

BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  if (lpszError && nMaxError) *lpszError = '\0';
  return FALSE;
}

BOOL CMemoryException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  return copyMessage("Out of memory.", lpszError, nMaxError);
}

void AfxThrowMemoryException() {
  static CMemoryException s_memoryException(FALSE);
  throw &s_memoryException;
}
