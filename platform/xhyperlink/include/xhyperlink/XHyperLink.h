// CXHyperLink: a static control that shows its text as a hyperlink and opens its URL with the
// shell when clicked.
//
// Its look: the link colour (visited colour once a click has opened the URL), underline while
// the pointer is over it, the hand cursor, and the URL as tooltip. On Windows the control
// paints itself and keeps a tooltip window; on Linux the look reaches the presentation backend
// as window properties (xhyperlink/presentation.h), which draws it.
#pragma once

#include "mfc/afxwin.h"

class CXHyperLink : public CStatic {
  DECLARE_DYNAMIC(CXHyperLink)

 public:
  CXHyperLink();
  ~CXHyperLink() override;

  // The URL a click opens. With a window, also fits the control to its current text and
  // shows the URL as its tooltip.
  void SetLinkURL(CString strURL);
  CString GetLinkURL() const { return m_strURL; }
  // Whether a window is told of clicks with the registered message (off by default): pParent,
  // or the control's parent when pParent is NULL. The message is sent after the click has been
  // handled, with the control's id as wParam and its handle as lParam.
  void EnableNotify(CWnd* pParent, BOOL bNotify);
  BOOL IsVisited() const { return m_bVisited; }

  // The registered message "WM_XHYPERLINK_CLICKED", registered when the program starts.
  static const UINT WM_XHYPERLINK_CLICKED;

  static const COLORREF kLinkColor;     // #0000EE, the web's unvisited link
  static const COLORREF kVisitedColor;  // #551A8B, the web's visited link

 protected:
  void PreSubclassWindow() override;

  afx_msg void OnClicked();
  afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnMouseLeave();
  afx_msg void OnDestroy();
  afx_msg void OnPaint();

  DECLARE_MESSAGE_MAP()

 private:
  void FitToText();
  // Per platform (look_*.cpp): the text's extent in the control's font; the look brought up to
  // date with the control's state; what the look holds let go.
  SIZE TextExtent() const;
  void ApplyLook();
  void RemoveLook();

  CString m_strURL;
  BOOL m_bVisited;
  BOOL m_bOver;
  BOOL m_bNotifyParent;
  HWND m_hNotifyWnd;  // NULL: the control's parent at the time of the click
  HWND m_hToolTip;          // Windows: the tooltip window
  HFONT m_hUnderlineFont;   // Windows: the control's font, underlined
};
