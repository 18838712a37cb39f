#pragma once

#include "stdafx.h"

// The new log text: one record for the navigation, a separator line, then the previous log.
CString PrependNavigateRecord(const CString& log, const CString& url, const CString& postData,
                              const CString& headers, const CString& targetFrame);
