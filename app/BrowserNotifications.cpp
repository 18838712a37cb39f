// The browser connection's notifications of a refresh and of a completed document. The dialog
// takes them and does nothing with them. They sit alone in this file so that a test can link
// recording versions in their place.
#include "VellocDlg.h"

void CVellocDlg::OnBrowserRefresh(CString, CString, CString) {}

void CVellocDlg::OnBrowserDocumentComplete(CString) {}
