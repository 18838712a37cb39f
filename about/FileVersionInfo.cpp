/*
 * Loads a file's version resource into one heap block, copies the fixed record out of it and
 * points at the translation table inside it. Open runs the two readers in order, since the second
 * needs the block and the validity flag left by the first, and a failure of either clears
 * everything again.
 */
#include "FileVersionInfo.h"

#include <cstdlib>
#include <cstring>

CFileVersionInfo::CFileVersionInfo() {
  // Set before Reset, which frees whatever non-null pointer it finds here.
  m_pVersionData = NULL;
  Reset();
}

CFileVersionInfo::~CFileVersionInfo() { Reset(); }

void CFileVersionInfo::Reset() {
  m_nTranslations = 0;
  m_bValid = FALSE;
  m_pTranslations = NULL;
  memset(&m_FixedInfo, 0, sizeof(m_FixedInfo));
  if (m_pVersionData != NULL) {
    free(m_pVersionData);
    m_pVersionData = NULL;
  }
}

BOOL CFileVersionInfo::Open(LPCSTR lpszFileName) {
  if (lpszFileName == NULL) return FALSE;

  Reset();
  if (!ReadFixedInfo(lpszFileName)) {
    Reset();
  } else if (!ReadTranslation()) {
    // The fixed record has already set m_bValid, so this is what makes Open return FALSE.
    Reset();
  }
  return m_bValid;
}

BOOL CFileVersionInfo::ReadFixedInfo(LPCSTR lpszFileName) {
  DWORD dwHandle = 0;
  DWORD dwSize = GetFileVersionInfoSizeA(lpszFileName, &dwHandle);
  if (dwSize == 0) return m_bValid;

  m_pVersionData = static_cast<LPBYTE>(malloc(dwSize));
  if (m_pVersionData == NULL) return m_bValid;

  if (!GetFileVersionInfoA(lpszFileName, 0, dwSize, m_pVersionData)) return m_bValid;

  LPVOID pFixed = NULL;
  UINT nLength = 0;
  // A value shorter than the record would be copied past its end.
  if (!VerQueryValueA(m_pVersionData, "\\", &pFixed, &nLength) || pFixed == NULL ||
      nLength < sizeof(VS_FIXEDFILEINFO))
    return m_bValid;

  memcpy(&m_FixedInfo, pFixed, sizeof(VS_FIXEDFILEINFO));
  m_bValid = (m_FixedInfo.dwSignature == VS_FFI_SIGNATURE) ? TRUE : FALSE;
  return m_bValid;
}

BOOL CFileVersionInfo::ReadTranslation() {
  if (!m_bValid) return FALSE;

  LPVOID pTranslations = NULL;
  UINT nLength = 0;
  if (VerQueryValueA(m_pVersionData, "\\VarFileInfo\\Translation", &pTranslations, &nLength)) {
    m_pTranslations = static_cast<LPDWORD>(pTranslations);
    // An entry is one DWORD, a language and code page pair, so 8 bytes give 2 entries.
    m_nTranslations = nLength / 4;
  }
  return m_pTranslations != NULL ? TRUE : FALSE;
}
