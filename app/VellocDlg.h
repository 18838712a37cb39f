/*
 * The main dialog, which the browser connection calls back to log navigations, to hand over the
 * browser's window and to place the dialog beside it. The dialog in turn creates that connection
 * and owns it.
 */
#pragma once

#include "stdafx.h"

class CIEComCtrlSink;

class CVellocDlg : public CDialog {
 public:
  CVellocDlg(CWnd* pParent = NULL);
  ~CVellocDlg() override;

  enum { IDD = IDD_VELLOC_DIALOG };

  // Reached by the browser connection through its pointer to this dialog.
  void AddNavigateLog(CString url, CString postData, CString headers, CString targetFrame);
  void OnBrowserRefresh(CString url, CString postData, CString headers);
  void OnBrowserDocumentComplete(CString url);
  // Touches no member of the dialog.
  static CString CreateStartPage();
  void PlaceBesideBrowser(int left, int top, int right, int bottom);
  void SetTrackedWindow(HWND hWnd);

  BOOL StartTracking();
  void LayoutLogEdit();

  // Owned: created by StartTracking, deleted by the destructor, null before tracking starts.
  CIEComCtrlSink* m_pSink;
  HICON m_hIcon;
  // Null while no browser window is known, and again once the timer has found the window gone.
  HWND m_hTrackedWnd;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg void OnDestroy();
  afx_msg void OnClickedOk();
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnSizing(UINT fwSide, LPRECT pRect);
  afx_msg void OnMoving(UINT fwSide, LPRECT pRect);
  afx_msg void OnMove(int x, int y);
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);

  DECLARE_MESSAGE_MAP()
};
