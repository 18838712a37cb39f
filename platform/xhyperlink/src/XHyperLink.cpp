#include "xhyperlink/XHyperLink.h"

#include "shell/shellapi.h"

const UINT CXHyperLink::WM_XHYPERLINK_CLICKED = ::RegisterWindowMessageA("WM_XHYPERLINK_CLICKED");
const COLORREF CXHyperLink::kLinkColor = RGB(0x00, 0x00, 0xEE);
const COLORREF CXHyperLink::kVisitedColor = RGB(0x55, 0x1A, 0x8B);

IMPLEMENT_DYNAMIC(CXHyperLink, CStatic)

BEGIN_MESSAGE_MAP(CXHyperLink, CStatic)
  ON_CONTROL_REFLECT(STN_CLICKED, &CXHyperLink::OnClicked)
  ON_WM_SETCURSOR()
  ON_WM_MOUSEMOVE()
  ON_WM_MOUSELEAVE()
  ON_WM_DESTROY()
  ON_WM_PAINT()
END_MESSAGE_MAP()

CXHyperLink::CXHyperLink()
    : m_bVisited(FALSE),
      m_bOver(FALSE),
      m_bNotifyParent(FALSE),
      m_hNotifyWnd(nullptr),
      m_hToolTip(nullptr),
      m_hUnderlineFont(nullptr) {}

CXHyperLink::~CXHyperLink() {
  // What the look refers to (the URL's text among them) goes before the window does.
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) RemoveLook();
}

void CXHyperLink::SetLinkURL(CString strURL) {
  m_strURL = strURL;
  if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) return;
  FitToText();
  ApplyLook();
}

void CXHyperLink::EnableNotify(CWnd* pParent, BOOL bNotify) {
  m_bNotifyParent = bNotify;
  m_hNotifyWnd = pParent != nullptr ? pParent->GetSafeHwnd() : nullptr;
}

void CXHyperLink::PreSubclassWindow() {
  // Without SS_NOTIFY a static lets clicks through to its parent and sends no STN_CLICKED.
  ModifyStyle(0, SS_NOTIFY);
  ApplyLook();
  CStatic::PreSubclassWindow();
}

void CXHyperLink::OnClicked() {
  const INT_PTR result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteA(nullptr, "open", m_strURL, nullptr, nullptr, SW_SHOW));
  if (result > 32) {
    m_bVisited = TRUE;
    ApplyLook();
  } else {
    ::MessageBeep(MB_ICONWARNING);
  }

  if (m_bNotifyParent) {
    HWND target = m_hNotifyWnd != nullptr ? m_hNotifyWnd : ::GetParent(m_hWnd);
    if (target != nullptr && ::IsWindow(target))
      ::SendMessageA(target, WM_XHYPERLINK_CLICKED, (WPARAM)::GetDlgCtrlID(m_hWnd), (LPARAM)m_hWnd);
  }
}

BOOL CXHyperLink::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(::LoadCursorA(nullptr, IDC_HAND));
  return TRUE;
}

void CXHyperLink::OnMouseMove(UINT nFlags, CPoint point) {
  if (!m_bOver) {
    m_bOver = TRUE;
    TRACKMOUSEEVENT tme{};
    tme.cbSize = sizeof tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = m_hWnd;
    ::TrackMouseEvent(&tme);
    ApplyLook();
  }
  CStatic::OnMouseMove(nFlags, point);
}

void CXHyperLink::OnMouseLeave() {
  if (m_bOver) {
    m_bOver = FALSE;
    ApplyLook();
  }
  CStatic::OnMouseLeave();
}

void CXHyperLink::OnDestroy() {
  RemoveLook();
  m_bOver = FALSE;
  CStatic::OnDestroy();
}

// The control keeps its top-left corner.
void CXHyperLink::FitToText() {
  const SIZE extent = TextExtent();
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, extent.cx, extent.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
