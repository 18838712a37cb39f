/*
 * A dialog with an e-mail link, a blog link and, when the version resource can be read, the
 * running program's version number.
 */
#pragma once

#include "stdafx.h"
#include "xhyperlink/XHyperLink.h"

class CAboutBox : public CDialog {
  DECLARE_DYNAMIC(CAboutBox)

 public:
  CAboutBox(CWnd* pParent = NULL);
  ~CAboutBox() override;

  enum { IDD = IDD_ABOUTBOX };

  CXHyperLink m_linkEmail;
  CXHyperLink m_linkBlog;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

  DECLARE_MESSAGE_MAP()
};
