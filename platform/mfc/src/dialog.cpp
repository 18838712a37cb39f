#include "kernel/resources.h"
#include "mfc/afxwin.h"

namespace {

// The dialog manager calls this for the messages that the subclassed window passes on; the
// class library's own processing has run by then, so nothing is left to handle here.
INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Windows gives a DS_SYSMODAL dialog the topmost style when it creates it; a dialog manager that
// leaves it out (Wine's) gets it here, so the dialog stays above the windows it is placed over.
void keepSysModalOnTop(HWND hWnd) {
  if (hWnd == nullptr || (::GetWindowLongA(hWnd, GWL_STYLE) & DS_SYSMODAL) == 0) return;
  if (::GetWindowLongA(hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST) return;
  ::SetWindowPos(hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

}  // namespace

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() : m_lpszTemplateName(nullptr), m_nIDHelp(0), m_pParentWnd(nullptr), m_nModalResult(-1), m_bContinueModal(FALSE) {}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCEA(nIDTemplate)),
      m_nIDHelp(nIDTemplate),
      m_pParentWnd(pParentWnd),
      m_nModalResult(-1),
      m_bContinueModal(FALSE) {}

CDialog::CDialog(LPCSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName),
      m_nIDHelp(0),
      m_pParentWnd(pParentWnd),
      m_nModalResult(-1),
      m_bContinueModal(FALSE) {}

CDialog::~CDialog() {
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) DestroyWindow();
}

HWND CDialog::PreModal() {
  if (m_pParentWnd != nullptr) return m_pParentWnd->GetSafeHwnd();
  CWnd* pMain = AfxGetMainWnd();
  if (pMain == nullptr || pMain == this || !::IsWindow(pMain->m_hWnd)) return nullptr;
  return pMain->m_hWnd;
}

LPCDLGTEMPLATEA CDialog::LoadTemplate(LPCSTR lpszTemplateName) const {
  HINSTANCE hInst = AfxGetResourceHandle();
  HRSRC hRes = ::FindResourceA(hInst, lpszTemplateName, RT_DIALOG);
  HGLOBAL hData = hRes ? ::LoadResource(hInst, hRes) : nullptr;
  return hData ? static_cast<LPCDLGTEMPLATEA>(::LockResource(hData)) : nullptr;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
  m_lpszTemplateName = MAKEINTRESOURCEA(nIDTemplate);
  if (pParentWnd != nullptr) m_pParentWnd = pParentWnd;
  LPCDLGTEMPLATEA lpTemplate = LoadTemplate(m_lpszTemplateName);
  if (lpTemplate == nullptr) return FALSE;
  AfxHookWindowCreate(this);
  HWND hWnd = ::CreateDialogIndirectParamA(AfxGetResourceHandle(), lpTemplate, PreModal(), &AfxDlgProc, (LPARAM)this);
  AfxUnhookWindowCreate();
  keepSysModalOnTop(hWnd);
  return hWnd != nullptr;
}

INT_PTR CDialog::DoModal() {
  HINSTANCE hInst = AfxGetResourceHandle();
  LPCDLGTEMPLATEA lpTemplate = LoadTemplate(m_lpszTemplateName);
  if (lpTemplate == nullptr) return -1;

  HWND hWndParent = PreModal();
  BOOL bEnableParent = FALSE;
  if (hWndParent != nullptr && ::IsWindowEnabled(hWndParent)) {
    ::EnableWindow(hWndParent, FALSE);
    bEnableParent = TRUE;
  }

  m_nModalResult = -1;
  m_bContinueModal = TRUE;
  AfxHookWindowCreate(this);
  HWND hWnd = ::CreateDialogIndirectParamA(hInst, lpTemplate, hWndParent, &AfxDlgProc, (LPARAM)this);
  AfxUnhookWindowCreate();
  keepSysModalOnTop(hWnd);

  if (hWnd != nullptr && m_bContinueModal) RunModalLoop();

  // The owner takes input and the activation back before the box goes, so that keys go on
  // reaching it.
  if (bEnableParent) ::EnableWindow(hWndParent, TRUE);
  if (hWndParent != nullptr && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(hWndParent);
  if (m_hWnd != nullptr)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
  DestroyWindow();
  AfxDeleteTempMap();
  return m_nModalResult;
}

int CDialog::RunModalLoop() {
  MSG msg;
  bool shown = false;
  while (m_bContinueModal) {
    if (!::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      // A template without WS_VISIBLE is shown once the queue first runs dry.
      if (!shown && m_hWnd != nullptr && !::IsWindowVisible(m_hWnd)) ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
      shown = true;
      AfxDeleteTempMap();
    }
    if (!::GetMessageA(&msg, nullptr, 0, 0)) {
      // WM_QUIT ends this loop and is passed on to the loop outside it.
      ::PostQuitMessage((int)msg.wParam);
      break;
    }
    if (!PreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }
  return (int)m_nModalResult;
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
  // The dialog manager's keys (Esc, Enter, Tab) for this dialog and its controls.
  if (m_hWnd != nullptr && (pMsg->hwnd == m_hWnd || ::IsChild(m_hWnd, pMsg->hwnd)))
    return ::IsDialogMessageA(m_hWnd, pMsg);
  return FALSE;
}

void CDialog::EndDialog(int nResult) {
  m_nModalResult = nResult;
  m_bContinueModal = FALSE;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }
