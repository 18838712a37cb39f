#include "VellocApp.h"

#include "VellocDlg.h"

BEGIN_MESSAGE_MAP(CVellocApp, CWinApp)
  ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CVellocApp::CVellocApp() : CWinApp(NULL) {}

CVellocApp::~CVellocApp() {}

CVellocApp theApp;

BOOL CVellocApp::InitInstance() {
  AfxEnableControlContainer();

  CVellocDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();

  // FALSE: the platform ends the process instead of entering its own message loop.
  return FALSE;
}
