#include <cstring>

#include "kernel/resources.h"
#include "kernel/winbase.h"
#include "mfc/afxwin.h"

namespace {
CWinApp* g_app = nullptr;
bool g_controlContainer = false;
}  // namespace

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR lpszAppName)
    : m_pszAppName(nullptr), m_pszExeName(nullptr), m_hInstance(nullptr), m_pMainWnd(nullptr) {
  // Static initialisation: only remember the name; the module is looked at in AfxWinMain.
  if (lpszAppName != nullptr) m_pszAppName = lpszAppName;
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

int CWinApp::Run() {
  MSG msg;
  while (::GetMessageA(&msg, nullptr, 0, 0)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
  return ExitInstance();
}

HICON CWinApp::LoadIcon(UINT nIDResource) const { return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nIDResource)); }
HICON CWinApp::LoadIcon(LPCSTR lpszResourceName) const { return ::LoadIconA(AfxGetResourceHandle(), lpszResourceName); }

void CWinApp::OnHelp() {
  // No help file ships with the program.
}

int CWinApp::DoMessageBox(LPCSTR lpszPrompt, UINT nType, UINT) {
  // Owned by the main window while it exists, so that it is disabled meanwhile.
  HWND hOwner = nullptr;
  if (m_pMainWnd != nullptr && ::IsWindow(m_pMainWnd->m_hWnd)) hOwner = m_pMainWnd->m_hWnd;
  if (hOwner != nullptr) {
    HWND popup = ::GetLastActivePopup(hOwner);
    if (popup != nullptr && ::IsWindowEnabled(popup)) hOwner = popup;
  }
  // A box without an icon of its own shows the one that fits its buttons.
  if ((nType & MB_ICONMASK) == 0) {
    switch (nType & MB_TYPEMASK) {
      case MB_OK:
      case MB_OKCANCEL:
        nType |= MB_ICONEXCLAMATION;
        break;
      case MB_YESNO:
      case MB_YESNOCANCEL:
        nType |= MB_ICONQUESTION;
        break;
      case MB_ABORTRETRYIGNORE:
      case MB_RETRYCANCEL:
        nType |= MB_ICONEXCLAMATION;
        break;
      default:
        break;
    }
  }
  return ::MessageBoxA(hOwner, lpszPrompt, AfxGetAppName(), nType);
}

CWinApp* AFXAPI AfxGetApp() { return g_app; }
CWnd* AFXAPI AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }
HINSTANCE AFXAPI AfxGetInstanceHandle() { return ::GetModuleHandleA(nullptr); }
HINSTANCE AFXAPI AfxGetResourceHandle() { return ::GetModuleHandleA(nullptr); }
LPCSTR AFXAPI AfxGetAppName() { return g_app && g_app->m_pszAppName ? g_app->m_pszAppName : ""; }
void AFXAPI AfxEnableControlContainer() { g_controlContainer = true; }
BOOL AFXAPI AfxIsControlContainerEnabled() { return g_controlContainer; }

int AFXAPI AfxMessageBox(LPCSTR lpszText, UINT nType, UINT nIDHelp) {
  if (g_app != nullptr) return g_app->DoMessageBox(lpszText, nType, nIDHelp);
  return ::MessageBoxA(nullptr, lpszText, "", nType | ((nType & MB_ICONMASK) ? 0 : MB_ICONEXCLAMATION));
}

int AFXAPI AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  CString text;
  text.LoadString(nIDPrompt);
  return AfxMessageBox(text, nType, nIDHelp == (UINT)-1 ? nIDPrompt : nIDHelp);
}

int AfxWinMain(int, char**) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return -1;
  app->m_hInstance = AfxGetInstanceHandle();

  char path[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  const char* base = std::strrchr(path, '\\');
  base = base ? base + 1 : path;
  CString stem(base);
  const int dot = stem.ReverseFind('.');
  if (dot > 0) stem = stem.Left(dot);
  app->m_strExeName = stem;
  app->m_pszExeName = app->m_strExeName;
  if (app->m_pszAppName == nullptr) {
    // The title string among the resources, else the executable's name.
    if (!app->m_strAppName.LoadString(AFX_IDS_APP_TITLE)) app->m_strAppName = stem;
    app->m_pszAppName = app->m_strAppName;
  }

  int code = 0;
  if (!app->InitInstance()) {
    code = app->ExitInstance();
  } else {
    code = app->Run();
  }
  AfxDeleteTempMap();
  return code;
}
