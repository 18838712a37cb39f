// CVellocDlg::CreateStartPage: the page a newly started browser is sent to.
#include "stdafx.h"

#include <cstring>
#include <vector>

#include "VellocDlg.h"
#include "kernel/file.h"
#include "kernel/winbase.h"
// Last: maps srand()/rand() onto the Windows C runtime's generator.
#include "base/crt.h"

namespace {

const char kAboutBlank[] = "about:blank";

// The page's pieces, code page 949 bytes whatever the compiler's execution character set.
const char* const kPagePieces[] = {
    "<html>\r\n",
    "<head>\r\n",
    "<title>\r\n",
    // "필터 테스트용 - Dalvern" (a page for filter testing), no line end: the title tag follows.
    "\xC7\xCA\xC5\xCD \xC5\xD7\xBD\xBA\xC6\xAE\xBF\xEB - Dalvern",
    "</title>\r\n",
    "</head>\r\n",
    "<body>\r\n",
    // "현재 IE 만 추적 가능" (for now only IE can be tracked).
    "\xC7\xF6\xC0\xE7 IE \xB8\xB8 \xC3\xDF\xC0\xFB \xB0\xA1\xB4\xC9\r\n",
    "</body>\r\n",
    "</html>\r\n",
};

}  // namespace

CString CVellocDlg::CreateStartPage() {
  CString strResult = kAboutBlank;

  // Calls within one second draw the same name and rewrite the same file.
  srand((unsigned int)_time64(NULL));
  const int nFirst = rand();
  const int nSecond = rand();

  CString strFileName;
  strFileName.Format("btw%d%d.htm", nSecond, nFirst);

  char szPath[MAX_PATH];
  const DWORD dwTempLength = GetTempPathA(MAX_PATH, szPath);
  if (dwTempLength == 0 || dwTempLength >= MAX_PATH) return strResult;  // no usable directory

  CString strPath = szPath;
  if (strPath.IsEmpty() || strPath[strPath.GetLength() - 1] != '\\') strPath += '\\';
  strPath += strFileName;

  // The buffer holds 259 characters and the terminating zero; a longer path names no file we
  // may touch.
  if (strPath.GetLength() > MAX_PATH - 1) return strResult;
  std::memcpy(szPath, (LPCSTR)strPath, strPath.GetLength() + 1);

  DeleteFileA(szPath);

  CString strPage;
  for (const char* piece : kPagePieces) strPage += piece;

  // The file ends in one zero byte after the text.
  const int nPageLength = strPage.GetLength();
  std::vector<BYTE> staging(nPageLength + 1);
  std::memcpy(staging.data(), (LPCSTR)strPage, nPageLength);
  staging[nPageLength] = 0;

  CFile file;
  try {
    // A failed open shows up at the Seek, on the file that never opened.
    file.Open(szPath, CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyNone);
    file.Seek(0, CFile::begin);
    file.Write(staging.data(), (UINT)staging.size());
    file.Flush();
    file.Close();
    strResult = strPath;
  } catch (CFileException* e) {
    e->Delete();
    // Abort, not Close: closing a file whose write failed may fail again, and nothing may
    // escape from here.
    file.Abort();
  } catch (CException* e) {
    e->Delete();
    file.Abort();
  }
  return strResult;
}
