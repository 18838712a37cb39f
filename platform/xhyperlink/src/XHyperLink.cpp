#include "xhyperlink/XHyperLink.h"

#include "shell/shellapi.h"
#include "xhyperlink/presentation.h"

namespace {

using namespace vl::xhyperlink;

bool isLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Character cells the text takes: a double-byte character of code page 949 is two, as wide
// glyphs are about twice the average; a mnemonic '&' takes none unless SS_NOPREFIX is set.
int textCells(const CString& text, bool prefix) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.GetString());
  const int n = text.GetLength();
  int cells = 0;
  for (int i = 0; i < n; ++i) {
    if (prefix && p[i] == '&' && i + 1 < n) {
      ++i;  // "&x" shows x, "&&" shows one '&'
      if (isLeadByte(p[i]) && i + 1 < n) {
        ++i;
        cells += 2;
      } else {
        cells += 1;
      }
      continue;
    }
    if (isLeadByte(p[i]) && i + 1 < n) {
      ++i;
      cells += 2;
    } else {
      cells += 1;
    }
  }
  return cells;
}

}  // namespace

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
END_MESSAGE_MAP()

CXHyperLink::CXHyperLink()
    : m_bVisited(FALSE), m_bOver(FALSE), m_bNotifyParent(FALSE), m_hNotifyWnd(nullptr) {}

CXHyperLink::~CXHyperLink() {
  // The tooltip property points into m_strURL, which goes before the window does.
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

// One line of the dialog's font: the average character width and the character height are
// the dialog's base units (MapDialogRect of 4 x 8 dialog units); the system's when the parent
// is not a dialog. The control keeps its top-left corner.
void CXHyperLink::FitToText() {
  int charWidth = 0;
  int charHeight = 0;
  RECT units = {0, 0, 4, 8};
  HWND parent = ::GetParent(m_hWnd);
  if (parent != nullptr && ::MapDialogRect(parent, &units)) {
    charWidth = units.right;
    charHeight = units.bottom;
  } else {
    const LONG base = ::GetDialogBaseUnits();
    charWidth = LOWORD(base);
    charHeight = HIWORD(base);
  }
  CString text;
  GetWindowText(text);
  const bool prefix = (GetStyle() & SS_NOPREFIX) == 0;
  const int cx = textCells(text, prefix) * charWidth;
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, cx, charHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CXHyperLink::ApplyLook() {
  if (m_hWnd == nullptr) return;
  const COLORREF color = m_bVisited ? kVisitedColor : kLinkColor;
  ::SetPropA(m_hWnd, kPropTextColor, (HANDLE)encodeColor(color));
  if (m_bOver) ::SetPropA(m_hWnd, kPropUnderline, (HANDLE)(UINT_PTR)1);
  else ::RemovePropA(m_hWnd, kPropUnderline);
  ::SetPropA(m_hWnd, kPropCursor, (HANDLE)::LoadCursorA(nullptr, IDC_HAND));
  if (m_strURL.IsEmpty()) ::RemovePropA(m_hWnd, kPropToolTip);
  else ::SetPropA(m_hWnd, kPropToolTip, (HANDLE)m_strURL.GetString());
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CXHyperLink::RemoveLook() {
  ::RemovePropA(m_hWnd, kPropTextColor);
  ::RemovePropA(m_hWnd, kPropUnderline);
  ::RemovePropA(m_hWnd, kPropCursor);
  ::RemovePropA(m_hWnd, kPropToolTip);
}
