// The link's look on Windows: the control paints itself (link colour, underlined while the
// pointer is over it) and keeps a tooltip window that shows the URL.
#include "xhyperlink/XHyperLink.h"

#include <commctrl.h>

namespace {

HFONT fontOf(HWND hWnd) {
  HFONT font = (HFONT)::SendMessageA(hWnd, WM_GETFONT, 0, 0);
  return font != nullptr ? font : (HFONT)::GetStockObject(DEFAULT_GUI_FONT);
}

UINT drawFlags(DWORD style) {
  UINT flags = DT_LEFT | DT_TOP | DT_SINGLELINE;
  if (style & SS_NOPREFIX) flags |= DT_NOPREFIX;
  return flags;
}

}  // namespace

// The text's extent in the control's own font, one line, and tall enough for the underline: a
// font may put it in its last row of descent or below (NanumGothic does), where a control
// exactly one line high would cut it off.
SIZE CXHyperLink::TextExtent() const {
  CString text;
  GetWindowText(text);
  RECT rc = {0, 0, 0, 0};
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = ::SelectObject(dc, fontOf(m_hWnd));
  ::DrawTextA(dc, text, text.GetLength(), &rc, drawFlags(GetStyle()) | DT_CALCRECT);
  LONG height = rc.bottom - rc.top;
  OUTLINETEXTMETRICA otm{};
  otm.otmSize = sizeof otm;
  if (::GetOutlineTextMetricsA(dc, sizeof otm, &otm) != 0) {
    const LONG underline = otm.otmTextMetrics.tmAscent - otm.otmsUnderscorePosition + (LONG)otm.otmsUnderscoreSize;
    if (underline > height) height = underline;
  }
  ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  return SIZE{rc.right - rc.left, height};
}

void CXHyperLink::ApplyLook() {
  if (m_hWnd == nullptr) return;
  if (!m_strURL.IsEmpty()) {
    TOOLINFOA ti{};
    // The size the classic common controls know: the manifest asks for no newer ones.
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = ::GetParent(m_hWnd);
    ti.uId = (UINT_PTR)m_hWnd;
    ti.lpszText = const_cast<LPSTR>(m_strURL.GetString());  // the tooltip keeps its own copy
    if (m_hToolTip == nullptr) {
      INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
      ::InitCommonControlsEx(&icc);
      m_hToolTip = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, ::GetParent(m_hWnd),
                                     nullptr, nullptr, nullptr);
      if (m_hToolTip != nullptr) ::SendMessageA(m_hToolTip, TTM_ADDTOOLA, 0, (LPARAM)&ti);
    } else {
      ::SendMessageA(m_hToolTip, TTM_UPDATETIPTEXTA, 0, (LPARAM)&ti);
    }
  }
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CXHyperLink::RemoveLook() {
  if (m_hToolTip != nullptr) {
    ::DestroyWindow(m_hToolTip);
    m_hToolTip = nullptr;
  }
  if (m_hUnderlineFont != nullptr) {
    ::DeleteObject(m_hUnderlineFont);
    m_hUnderlineFont = nullptr;
  }
}

void CXHyperLink::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  RECT rc;
  ::GetClientRect(m_hWnd, &rc);
  // The background is the parent's, asked for as a static control asks.
  HBRUSH brush = (HBRUSH)::SendMessageA(::GetParent(m_hWnd), WM_CTLCOLORSTATIC, (WPARAM)dc, (LPARAM)m_hWnd);
  ::FillRect(dc, &rc, brush != nullptr ? brush : ::GetSysColorBrush(COLOR_BTNFACE));

  HFONT font = fontOf(m_hWnd);
  if (m_bOver) {
    if (m_hUnderlineFont == nullptr) {
      LOGFONTA lf;
      if (::GetObjectA(font, sizeof lf, &lf) == sizeof lf) {
        lf.lfUnderline = TRUE;
        m_hUnderlineFont = ::CreateFontIndirectA(&lf);
      }
    }
    if (m_hUnderlineFont != nullptr) font = m_hUnderlineFont;
  }
  HGDIOBJ old = ::SelectObject(dc, font);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, m_bVisited ? kVisitedColor : kLinkColor);
  CString text;
  GetWindowText(text);
  ::DrawTextA(dc, text, text.GetLength(), &rc, drawFlags(GetStyle()));
  ::SelectObject(dc, old);
  ::EndPaint(m_hWnd, &ps);
}
