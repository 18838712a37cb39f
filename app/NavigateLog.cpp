/*
 * Formats one navigation as a four-line text record and puts it, with a separator line, ahead of
 * the existing log, so the newest comes first.
 */
#include "NavigateLog.h"

static const char kRecordFormat[] = " URL:%s\r\n PostData:%s\r\n Headers:%s\r\n TargerFrame:%s\r\n";
static const char kSeparator[] = "=================================\r\n";

CString PrependNavigateRecord(const CString& log, const CString& url, const CString& postData,
                              const CString& headers, const CString& targetFrame) {
  CString record;
  record.Format(kRecordFormat, (LPCSTR)url, (LPCSTR)postData, (LPCSTR)headers, (LPCSTR)targetFrame);
  return record + kSeparator + log;
}
