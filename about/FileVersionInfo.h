// Reads the fixed file information and locates the translation table of a file's version
// resource.
#pragma once

#include "base/wintypes.h"
#include "kernel/winver.h"

class CFileVersionInfo {
 public:
  CFileVersionInfo();
  virtual ~CFileVersionInfo();

  void Reset();
  // Nonzero when the file has version information with a valid fixed record and a
  // translation table. A null path changes nothing.
  BOOL Open(LPCSTR lpszFileName);

 protected:
  BOOL ReadFixedInfo(LPCSTR lpszFileName);
  BOOL ReadTranslation();

 public:
  VS_FIXEDFILEINFO m_FixedInfo;
  LPBYTE m_pVersionData;     // malloc'ed, owned
  LPDWORD m_pTranslations;   // inside m_pVersionData
  DWORD m_nTranslations;
  BOOL m_bValid;
};
