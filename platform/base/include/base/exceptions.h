// The class library's exception objects. They are thrown as pointers and released with Delete().
#pragma once

#include "base/wintypes.h"

class CException {
 public:
  explicit CException(BOOL bAutoDelete = TRUE) : m_bAutoDelete(bAutoDelete) {}
  virtual ~CException() = default;
  CException(const CException&) = delete;
  CException& operator=(const CException&) = delete;

  // Frees a heap-allocated exception; a static one (m_bAutoDelete FALSE) stays.
  void Delete();
  virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext = nullptr) const;

 protected:
  BOOL m_bAutoDelete;
};

class CMemoryException : public CException {
 public:
  CMemoryException() : CException(TRUE) {}
  explicit CMemoryException(BOOL bAutoDelete) : CException(bAutoDelete) {}
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext = nullptr) const override;
};

// Throws the one preallocated memory exception: allocating a new one could fail too.
[[noreturn]] void AfxThrowMemoryException();
