// CFile and CFileException: the class library's file, over a host file descriptor on Linux and
// a Win32 file handle on Windows.
//
// Paths are in the Windows-style view (kernel/paths.h). Every call but Open and Abort reports a
// failure by throwing a CFileException pointer, also on a file that is not open; Open reports
// through the exception record it is given, or only by returning FALSE.
//
// Both refuse to create or change a file through a symbolic link (a reparse point on Windows)
// at the path, and refuse a directory there. Linux specifics:
// - An open that may create or change the file (modeCreate, or write access) never follows a
//   symbolic link in the last component of the path, and never truncates through one: a link
//   there makes the open fail (accessDenied, ERROR_CANT_RESOLVE_FILENAME). With modeCreate the
//   object at the path must be a regular file, and one that was already there must belong to
//   this user (the effective user, root included); otherwise the open fails (accessDenied,
//   ERROR_ACCESS_DENIED) and leaves the file as it was. Read-only opens follow links, as
//   Windows does.
// - A file whose owner lacks write permission is read-only, as with the Windows attribute:
//   opening it for writing fails with accessDenied even for root.
// - Share modes: the host has no mandatory ones. shareExclusive takes an exclusive advisory
//   lock and every other open a shared one, so CFile users exclude each other as Windows would
//   for an exclusive open (sharingViolation); other share modes allow everyone.
// - m_hFile holds the host descriptor (on Windows: the file handle; shares are Windows' own).
#pragma once

#include "base/cstring.h"
#include "base/exceptions.h"
#include "base/wintypes.h"
#include "kernel/winbase.h"

class CFileException : public CException {
 public:
  enum {
    none = 0,
    generic = 1,
    genericException = generic,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    removeCurrentDir = 7,
    directoryFull = 8,
    badSeek = 9,
    hardIO = 10,
    sharingViolation = 11,
    lockViolation = 12,
    diskFull = 13,
    endOfFile = 14,
  };

  explicit CFileException(int cause = none, LONG lOsError = -1, LPCTSTR lpszArchiveName = nullptr);

  // The cause a Windows error code stands for (generic when it has no better one).
  static int OsErrorToException(LONG lOsError);
  // Throws the CFileException for a Windows error code; does nothing for ERROR_SUCCESS.
  static void ThrowOsError(LONG lOsError, LPCTSTR lpszFileName = nullptr);

  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext = nullptr) const override;

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;
};

[[noreturn]] void AfxThrowFileException(int cause, LONG lOsError = -1, LPCTSTR lpszFileName = nullptr);

class CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x00000,
    modeWrite = 0x00001,
    modeReadWrite = 0x00002,
    shareCompat = 0x00000,
    shareExclusive = 0x00010,
    shareDenyWrite = 0x00020,
    shareDenyRead = 0x00030,
    shareDenyNone = 0x00040,
    modeNoInherit = 0x00080,
    modeCreate = 0x01000,
    modeNoTruncate = 0x02000,
    typeText = 0x04000,
    typeBinary = 0x08000,
    osNoBuffer = 0x10000,
    osWriteThrough = 0x20000,
    osRandomAccess = 0x40000,
    osSequentialScan = 0x80000,
  };
  enum SeekPosition : UINT { begin = 0x0, current = 0x1, end = 0x2 };

  static const HANDLE hFileNull;

  CFile();
  // Takes over an open handle (a host descriptor).
  explicit CFile(HANDLE hFile);
  // Opens or throws the CFileException that Open would have reported.
  CFile(LPCTSTR lpszFileName, UINT nOpenFlags);
  // Closes the file if it is still open, without raising.
  virtual ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  virtual BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
  virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  virtual ULONGLONG GetPosition() const;
  virtual ULONGLONG GetLength() const;
  virtual void SetLength(ULONGLONG dwNewLen);
  // Reads up to nCount bytes; fewer only at the end of the file. Returns how many were read.
  virtual UINT Read(void* lpBuf, UINT nCount);
  // Writes all nCount bytes or throws.
  virtual void Write(const void* lpBuf, UINT nCount);
  // Pushes the file's data to the disk.
  virtual void Flush();
  // Does nothing on a file that is not open.
  virtual void Close();
  // Close that never raises.
  virtual void Abort();

  virtual CString GetFilePath() const { return m_strFileName; }
  virtual CString GetFileName() const;
  operator HANDLE() const { return m_hFile; }

  HANDLE m_hFile;
  BOOL m_bCloseOnDelete;

 protected:
  CString m_strFileName;

 private:
  int fd() const;
  // Throws for the file's descriptor when it is not open.
  void requireOpen() const;
  // The host's part of Open, for a name Open has checked: the open handle, or hFileNull with
  // the Windows error in *error.
  HANDLE openHost(LPCTSTR lpszFileName, UINT nOpenFlags, DWORD* error);
};
