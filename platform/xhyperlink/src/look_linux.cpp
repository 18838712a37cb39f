// The link's look on Linux: window properties that the presentation backend reads
// (xhyperlink/presentation.h); the backend draws the text.
#include "xhyperlink/XHyperLink.h"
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

// One line of the dialog's font: the average character width and the character height are
// the dialog's base units (MapDialogRect of 4 x 8 dialog units); the system's when the parent
// is not a dialog.
SIZE CXHyperLink::TextExtent() const {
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
  return SIZE{textCells(text, prefix) * charWidth, charHeight};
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

// The backend draws the text with the look above.
void CXHyperLink::OnPaint() { Default(); }
