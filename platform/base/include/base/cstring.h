// CString: the class library's reference-counted string of bytes in the ANSI code page (949).
#pragma once

#include <cstdarg>

#include "base/exceptions.h"
#include "base/wintypes.h"

typedef WCHAR OLECHAR;
typedef OLECHAR* BSTR;

class CString {
 public:
  CString() noexcept;
  CString(const CString& other) noexcept;
  CString(CString&& other) noexcept;
  CString(LPCSTR psz);
  CString(const unsigned char* psz);
  CString(LPCSTR pch, int nLength);
  CString(char ch, int nRepeat = 1);
  // From UTF-16 up to the first NUL; a null pointer gives the empty string.
  CString(LPCWSTR pwsz);
  ~CString();

  CString& operator=(const CString& other) noexcept;
  CString& operator=(CString&& other) noexcept;
  CString& operator=(LPCSTR psz);
  CString& operator=(LPCWSTR pwsz);
  CString& operator=(char ch);

  CString& operator+=(const CString& s);
  CString& operator+=(LPCSTR psz);
  CString& operator+=(char ch);
  void Append(LPCSTR pch, int nLength);

  int GetLength() const noexcept;
  BOOL IsEmpty() const noexcept { return GetLength() == 0; }
  void Empty() noexcept;

  operator LPCSTR() const noexcept { return m_pchData; }
  LPCSTR GetString() const noexcept { return m_pchData; }
  char GetAt(int nIndex) const;
  char operator[](int nIndex) const { return GetAt(nIndex); }
  void SetAt(int nIndex, char ch);

  LPSTR GetBuffer(int nMinBufLength);
  LPSTR GetBufferSetLength(int nNewLength);
  void ReleaseBuffer(int nNewLength = -1);

  // printf conventions; the values are arguments, never part of the format.
  void Format(LPCSTR lpszFormat, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(LPCSTR lpszFormat, va_list args);
  void AppendFormat(LPCSTR lpszFormat, ...) __attribute__((format(printf, 2, 3)));

  int Compare(LPCSTR psz) const noexcept;
  int CompareNoCase(LPCSTR psz) const noexcept;
  int Find(char ch, int nStart = 0) const noexcept;
  int Find(LPCSTR pszSub, int nStart = 0) const noexcept;
  int ReverseFind(char ch) const noexcept;
  CString Left(int nCount) const;
  CString Right(int nCount) const;
  CString Mid(int nFirst) const;
  CString Mid(int nFirst, int nCount) const;

  // Resource string nID of the program's module; empty and FALSE when there is none.
  BOOL LoadString(UINT nID);
  // A new BSTR holding the text converted to UTF-16.
  BSTR AllocSysString() const;

  // How many strings share this buffer; for tests of the value semantics.
  int RefCountForTesting() const noexcept;

  struct Data;  // the shared buffer's header; an implementation detail

 private:
  Data* data() const noexcept;
  void release() noexcept;
  void assign(LPCSTR pch, int nLength);
  void copyBeforeWrite();
  void allocBuffer(int nLength);

  LPSTR m_pchData;  // points just past the shared header
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, LPCSTR b);
CString operator+(LPCSTR a, const CString& b);
CString operator+(const CString& a, char b);
bool operator==(const CString& a, const CString& b) noexcept;
bool operator==(const CString& a, LPCSTR b) noexcept;
bool operator!=(const CString& a, const CString& b) noexcept;
bool operator!=(const CString& a, LPCSTR b) noexcept;
bool operator<(const CString& a, const CString& b) noexcept;
