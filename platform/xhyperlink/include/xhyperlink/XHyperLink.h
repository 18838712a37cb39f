// CXHyperLink: a static control that shows its text as a hyperlink and opens its URL with the
// shell when clicked.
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
  // Whether the parent is told of clicks with the registered message (off by default).
  void EnableNotify(CWnd* pParent, BOOL bNotify);
  BOOL IsVisited() const { return m_bVisited; }

  static const UINT WM_XHYPERLINK_CLICKED;

 protected:
  void PreSubclassWindow() override;

  afx_msg void OnClicked();
  afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnMouseLeave();

  DECLARE_MESSAGE_MAP()

 private:
  void FitToText();
  void ApplyLook();

  CString m_strURL;
  BOOL m_bVisited;
  BOOL m_bOver;
  BOOL m_bNotifyParent;
  CWnd* m_pNotifyParent;
};
