/*
 * The application object, whose InitInstance runs the main dialog modally until it closes.
 */
#pragma once

#include "stdafx.h"

class CVellocApp : public CWinApp {
 public:
  CVellocApp();
  ~CVellocApp() override;

  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};

extern CVellocApp theApp;
