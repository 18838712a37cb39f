// The records the log benchmarks add, and the addition itself as the program makes it.
#pragma once

#include <string>

#include "NavigateLog.h"
#include "user/winuser.h"

namespace vl::bench {

// Record i (about 120 bytes, every third a form post with Korean post data), with its values.
inline CString recordFor(int i, CString* url, CString* post, CString* headers) {
  url->Format("http://127.0.0.1:8080/pages/item%d.html?from=list&page=%d", i, i % 37);
  *post = i % 3 == 0 ? CString("q=\xC7\xD1\xB1\xDB&id=12345") : CString();
  *headers = i % 3 == 0 ? CString("Content-Type: application/x-www-form-urlencoded\r\n") : CString();
  return PrependNavigateRecord("", *url, *post, *headers, "");
}

// The log that `records` additions leave: the newest (the highest number) first. Built in one
// pass, not addition by addition, whose cost grows with the square of the count.
inline CString logOf(int records) {
  std::string log;
  for (int i = records - 1; i >= 0; --i) {
    CString url, post, headers;
    const CString record = recordFor(i, &url, &post, &headers);
    log.append(record.GetString(), static_cast<size_t>(record.GetLength()));
  }
  return CString(log.c_str());
}

// As CVellocDlg::AddNavigateLog does it, through the Win32 calls its CWnd wrappers make
// (CWnd::GetWindowText: the length, a buffer of that size, the text, the length read back).
inline void addNavigateLog(HWND edit, const CString& url, const CString& post, const CString& headers) {
  CString log;
  const int n = GetWindowTextLengthA(edit);
  const int got = GetWindowTextA(edit, log.GetBuffer(n), n + 1);
  log.ReleaseBuffer(got < 0 ? 0 : (got > n ? n : got));
  const CString updated = PrependNavigateRecord(log, url, post, headers, "");
  SetWindowTextA(edit, updated);
}

}  // namespace vl::bench
