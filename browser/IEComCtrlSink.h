#pragma once

#include "stdafx.h"

class CVellocDlg;

// The connection to the one browser instance: creates and drives it, receives its events,
// counts navigations and downloads, and tells a refresh from a navigation.
class CIEComCtrlSink : public CCmdTarget {
  DECLARE_DYNCREATE(CIEComCtrlSink)

 public:
  CIEComCtrlSink();
  ~CIEComCtrlSink() override;

  BOOL StartBrowser();
  void NavigateTo(CString url);
  void Disconnect();

  CVellocDlg* m_pDlg;
  IWebBrowser2* m_pBrowser;
  IWebBrowserApp* m_pBrowserApp;
  CWnd m_wndBrowser;
  DWORD m_dwCookie;
  LONG m_nPendingNavigations;
  LONG m_nActiveDownloads;
  BOOL m_bRefreshing;
  CString m_strLastURL;
  CString m_strLastHeaders;
  CString m_strLastPostData;

 protected:
  void OnQuitEvent();
  void OnBeforeNavigate2(LPDISPATCH pDisp, VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName,
                         VARIANT* PostData, VARIANT* Headers, VARIANT_BOOL* Cancel);
  void OnDocumentComplete(LPDISPATCH pDisp, VARIANT* URL);
  void OnDownloadBegin();
  void OnDownloadEnd();

  DECLARE_MESSAGE_MAP()
  DECLARE_DISPATCH_MAP()

 private:
  // The browser's own IDispatch, for telling the browser from its frames: a counted reference
  // that the caller releases once it has reported the event, or NULL when the query fails,
  // which means "not the browser".
  LPDISPATCH QueryBrowserDispatch();
};
