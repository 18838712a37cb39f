#include "IEComCtrlSink.h"

#include "VellocDlg.h"

namespace {

// "객체 생성 실패 = %d" (object creation failed = %d), code page 949.
const char kCreateFailed[] = "\xB0\xB4\xC3\xBC \xBB\xFD\xBC\xBA \xBD\xC7\xC6\xD0 = %d";

// A BSTR argument as ANSI text. Anything but a BSTR gives the empty string: reading another
// type's value as a BSTR would take an integer for a pointer.
CString TextOf(const VARIANT* v) {
  if (v == NULL || v->vt != VT_BSTR) return CString();
  return CString(v->bstrVal);
}

// The bytes of the post data up to the first zero byte, never the array's last element: the
// browser terminates the body with one zero byte.
CString PostDataOf(const VARIANT* v) {
  if (v == NULL || v->vt != (VT_BYREF | VT_VARIANT) || v->pvarVal == NULL) return CString();
  const VARIANT* inner = v->pvarVal;
  if (inner->vt == VT_EMPTY) return CString();
  // Only a one-dimensional byte array is post data.
  if (inner->vt != (VT_ARRAY | VT_UI1) || inner->parray == NULL || SafeArrayGetDim(inner->parray) != 1)
    return CString();

  SAFEARRAY* psa = inner->parray;
  void* pData = NULL;
  if (FAILED(SafeArrayAccessData(psa, &pData)) || pData == NULL) return CString();

  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(psa, 1, &lower);
  SafeArrayGetUBound(psa, 1, &upper);
  const LONGLONG count = (LONGLONG)upper - lower + 1;

  const char* bytes = (const char*)pData;
  int length = 0;
  while (length < count - 1 && bytes[length] != '\0') ++length;
  CString text;
  try {
    text = CString(bytes, length);
  } catch (CException*) {
    SafeArrayUnaccessData(psa);
    throw;
  }
  SafeArrayUnaccessData(psa);
  return text;
}

// The reference that the top-level test's query gave, released when the handler leaves: after
// its call on the dialog, and also when that call raises. Without a reference (a failed
// query) nothing is the browser and nothing is released.
class CHeldDispatch {
 public:
  explicit CHeldDispatch(LPDISPATCH pDisp) : m_pDisp(pDisp) {}
  ~CHeldDispatch() {
    if (m_pDisp != NULL) m_pDisp->Release();
  }
  CHeldDispatch(const CHeldDispatch&) = delete;
  CHeldDispatch& operator=(const CHeldDispatch&) = delete;

  BOOL Is(LPDISPATCH pDisp) const { return m_pDisp != NULL && pDisp == m_pDisp; }

 private:
  LPDISPATCH m_pDisp;
};

}  // namespace

IMPLEMENT_DYNCREATE(CIEComCtrlSink, CCmdTarget)

BEGIN_MESSAGE_MAP(CIEComCtrlSink, CCmdTarget)
END_MESSAGE_MAP()

BEGIN_DISPATCH_MAP(CIEComCtrlSink, CCmdTarget)
  DISP_FUNCTION_ID(CIEComCtrlSink, "OnQuit", DISPID_ONQUIT, OnQuitEvent, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CIEComCtrlSink, "BeforeNavigate2", DISPID_BEFORENAVIGATE2, OnBeforeNavigate2, VT_EMPTY,
                   VTS_DISPATCH VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PBOOL)
  DISP_FUNCTION_ID(CIEComCtrlSink, "DocumentComplete", DISPID_DOCUMENTCOMPLETE, OnDocumentComplete, VT_EMPTY,
                   VTS_DISPATCH VTS_PVARIANT)
  DISP_FUNCTION_ID(CIEComCtrlSink, "DownloadBegin", DISPID_DOWNLOADBEGIN, OnDownloadBegin, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CIEComCtrlSink, "DownloadEnd", DISPID_DOWNLOADEND, OnDownloadEnd, VT_EMPTY, VTS_NONE)
END_DISPATCH_MAP()

CIEComCtrlSink::CIEComCtrlSink() {
  EnableAutomation();
  CoInitialize(NULL);

  m_pBrowser = NULL;
  m_pBrowserApp = NULL;
  m_dwCookie = 0;
  m_pDlg = NULL;
  m_nPendingNavigations = 0;
  m_nActiveDownloads = 0;
  m_bRefreshing = FALSE;
}

CIEComCtrlSink::~CIEComCtrlSink() {
  Disconnect();

  // The window belongs to the browser: let go of it, never destroy it.
  if (::IsWindow(m_wndBrowser.m_hWnd))
    m_wndBrowser.Detach();
  else
    m_wndBrowser.m_hWnd = NULL;

  if (m_pBrowserApp != NULL) {
    m_pBrowserApp->Release();
    m_pBrowserApp = NULL;
  }
  if (m_pBrowser != NULL) {
    m_pBrowser->Release();
    m_pBrowser = NULL;
  }
  CoUninitialize();
}

BOOL CIEComCtrlSink::StartBrowser() {
  HRESULT hr = CoCreateInstance(CLSID_InternetExplorer, NULL, CLSCTX_LOCAL_SERVER, IID_IWebBrowser2,
                                (void**)&m_pBrowser);
  if (FAILED(hr)) {
    CString msg;
    msg.Format(kCreateFailed, (int)hr);
    AfxMessageBox(msg, MB_OK);
    return FALSE;
  }

  hr = m_pBrowser->QueryInterface(IID_IWebBrowserApp, (void**)&m_pBrowserApp);
  // Without the second interface there is nothing to set the bars through.
  if (SUCCEEDED(hr) && m_pBrowserApp != NULL) {
    m_pBrowserApp->put_StatusBar(VARIANT_TRUE);
    m_pBrowserApp->put_ToolBar(TRUE);
    m_pBrowserApp->put_MenuBar(VARIANT_TRUE);
  } else {
    m_pBrowserApp = NULL;
  }

  SHANDLE_PTR hBrowserWnd = 0;
  hr = m_pBrowser->get_HWND(&hBrowserWnd);
  if (FAILED(hr)) {
    CString msg;
    msg.Format(kCreateFailed, (int)hr);
    AfxMessageBox(msg, MB_OK);
    return FALSE;
  }
  HWND hWnd = (HWND)hBrowserWnd;

  m_wndBrowser.Attach(hWnd);
  ::EnableScrollBar(hWnd, SB_BOTH, ESB_DISABLE_BOTH);
  m_wndBrowser.ShowWindow(SW_SHOWNORMAL);

  CString startPage = m_pDlg->CreateStartPage();
  NavigateTo(startPage);

  AfxConnectionAdvise(m_pBrowser, DIID_DWebBrowserEvents2, GetIDispatch(FALSE), FALSE, &m_dwCookie);

  CRect rc;
  ::GetWindowRect(hWnd, &rc);

  // The button messages carry client coordinates: click the centre of the client area.
  CRect rcClient;
  ::GetClientRect(hWnd, &rcClient);
  const LPARAM pos = MAKELPARAM(rcClient.Width() / 2, rcClient.Height() / 2);
  ::PostMessage(hWnd, WM_LBUTTONDOWN, MK_LBUTTON, pos);
  ::PostMessage(hWnd, WM_LBUTTONUP, MK_LBUTTON, pos);

  m_pDlg->PlaceBesideBrowser(rc.left, rc.top, rc.right, rc.bottom);
  m_pDlg->SetTrackedWindow(hWnd);
  return TRUE;
}

void CIEComCtrlSink::NavigateTo(CString url) {
  VARIANT vURL, vFlags, vTargetFrameName, vPostData, vHeaders;
  VariantInit(&vURL);
  vURL.vt = VT_BSTR;
  vURL.bstrVal = url.AllocSysString();

  // Counted before the call, whatever it returns: the browser raises its events meanwhile.
  ++m_nPendingNavigations;
  ++m_nActiveDownloads;

  VariantInit(&vTargetFrameName);
  vTargetFrameName.vt = VT_BSTR;
  vTargetFrameName.bstrVal = NULL;
  VariantInit(&vHeaders);
  vHeaders.vt = VT_BSTR;
  vHeaders.bstrVal = NULL;
  VariantInit(&vFlags);
  vFlags.vt = VT_I4;
  vFlags.lVal = 0;
  VariantInit(&vPostData);

  m_pBrowser->Navigate2(&vURL, &vFlags, &vTargetFrameName, &vPostData, &vHeaders);

  VariantClear(&vURL);
  VariantClear(&vFlags);
  VariantClear(&vTargetFrameName);
  VariantClear(&vPostData);
  VariantClear(&vHeaders);
}

void CIEComCtrlSink::Disconnect() {
  if (m_dwCookie == 0) return;
  AfxConnectionUnadvise(m_pBrowser, DIID_DWebBrowserEvents2, GetIDispatch(FALSE), FALSE, m_dwCookie);
  m_dwCookie = 0;
}

LPDISPATCH CIEComCtrlSink::QueryBrowserDispatch() {
  if (m_pBrowser == NULL) return NULL;
  IDispatch* pBrowserDisp = NULL;
  HRESULT hr = m_pBrowser->QueryInterface(IID_IDispatch, (void**)&pBrowserDisp);
  if (FAILED(hr)) return NULL;
  return pBrowserDisp;
}

void CIEComCtrlSink::OnQuitEvent() { Disconnect(); }

void CIEComCtrlSink::OnBeforeNavigate2(LPDISPATCH pDisp, VARIANT* URL, VARIANT* /*Flags*/, VARIANT* TargetFrameName,
                                       VARIANT* PostData, VARIANT* Headers, VARIANT_BOOL* /*Cancel*/) {
  ++m_nPendingNavigations;

  CString headers = TextOf(Headers);
  CString url = TextOf(URL);
  CString postData = PostDataOf(PostData);
  CString targetFrame = TextOf(TargetFrameName);

  // Held until the record has been written.
  CHeldDispatch browserDisp(QueryBrowserDispatch());
  if (browserDisp.Is(pDisp) && !m_bRefreshing) {
    m_strLastHeaders = headers;
    m_strLastURL = url;
    m_strLastPostData = postData;
  }

  m_pDlg->AddNavigateLog(url, postData, headers, targetFrame);
}

void CIEComCtrlSink::OnDocumentComplete(LPDISPATCH pDisp, VARIANT* URL) {
  --m_nPendingNavigations;
  CString url = TextOf(URL);
  CHeldDispatch browserDisp(QueryBrowserDispatch());
  if (browserDisp.Is(pDisp)) m_pDlg->OnBrowserDocumentComplete(url);
}

void CIEComCtrlSink::OnDownloadBegin() {
  if (m_nPendingNavigations == 0) {
    m_bRefreshing = TRUE;
    m_pDlg->OnBrowserRefresh(m_strLastURL, m_strLastPostData, m_strLastHeaders);
  }
  ++m_nActiveDownloads;
}

void CIEComCtrlSink::OnDownloadEnd() {
  --m_nActiveDownloads;
  if (m_bRefreshing && m_nActiveDownloads == 0) {
    m_pDlg->OnBrowserDocumentComplete(m_strLastURL);
    m_bRefreshing = FALSE;
  }
}
