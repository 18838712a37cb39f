/*
 * Runs the main window: it starts one browser through a sink object it owns, shows navigations in
 * a log edit box and checks once a second whether the browser's window still exists. OnInitDialog
 * starts tracking before it starts the timer. The tracked handle comes in through
 * SetTrackedWindow, and until then a tick has nothing to test. The move and size handlers all
 * refit the log to the client area.
 */
#include "VellocDlg.h"

#include "AboutBox.h"
#include "IEComCtrlSink.h"
#include "NavigateLog.h"
#include "VellocApp.h"

namespace {

const UINT_PTR kBrowserWatchTimer = 1;
const UINT kBrowserWatchPeriod = 1000;  // ms
const int kLogMargin = 20;              // px between the client area's edges and the log

// "브라우저 하나만 지원합니다" (only one browser is supported), code page 949.
const char kOnlyOneBrowser[] =
    "\xBA\xEA\xB6\xF3\xBF\xEC\xC0\xFA \xC7\xCF\xB3\xAA\xB8\xB8 \xC1\xF6\xBF\xF8\xC7\xD5\xB4\xCF\xB4\xD9";
// "추적 IE 종료" (the tracked browser has closed), code page 949.
const char kTrackedBrowserClosed[] = "\xC3\xDF\xC0\xFB IE \xC1\xBE\xB7\xE1";

}  // namespace

CVellocDlg::CVellocDlg(CWnd* pParent) : CDialog(CVellocDlg::IDD, pParent) {
  m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
  m_pSink = NULL;
  m_hTrackedWnd = NULL;
}

CVellocDlg::~CVellocDlg() {
  if (m_pSink != NULL) {
    delete m_pSink;
    m_pSink = NULL;
  }
}

BEGIN_MESSAGE_MAP(CVellocDlg, CDialog)
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_WM_DESTROY()
  ON_BN_CLICKED(IDOK, &CVellocDlg::OnClickedOk)
  ON_WM_SIZE()
  ON_WM_SIZING()
  ON_WM_MOVING()
  ON_WM_MOVE()
  ON_WM_TIMER()
  ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

BOOL CVellocDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  CMenu* pSysMenu = GetSystemMenu(FALSE);
  if (pSysMenu != NULL) {
    CString strAboutMenu;
    strAboutMenu.LoadString(IDS_ABOUTBOX);
    if (!strAboutMenu.IsEmpty()) {
      pSysMenu->AppendMenu(MF_SEPARATOR);
      pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
    }
  }

  SendMessage(WM_SETICON, ICON_BIG, (LPARAM)m_hIcon);
  SendMessage(WM_SETICON, ICON_SMALL, (LPARAM)m_hIcon);

  StartTracking();

  SetTimer(kBrowserWatchTimer, kBrowserWatchPeriod, NULL);
  return TRUE;
}

// Empty so that Enter, which the dialog manager turns into IDOK, does not close the window;
// OnClickedOk ends here as well.
void CVellocDlg::OnOK() {}

void CVellocDlg::OnClickedOk() { OnOK(); }

void CVellocDlg::OnPaint() { CDialog::OnPaint(); }

HCURSOR CVellocDlg::OnQueryDragIcon() { return (HCURSOR)m_hIcon; }

void CVellocDlg::OnDestroy() {
  KillTimer(kBrowserWatchTimer);
  CDialog::OnDestroy();
}

void CVellocDlg::OnSize(UINT, int, int) {
  Default();
  LayoutLogEdit();
}

void CVellocDlg::OnSizing(UINT, LPRECT) {
  Default();
  LayoutLogEdit();
}

void CVellocDlg::OnMoving(UINT, LPRECT) {
  Default();
  LayoutLogEdit();
}

void CVellocDlg::OnMove(int, int) {
  Default();
  LayoutLogEdit();
}

void CVellocDlg::OnTimer(UINT_PTR nIDEvent) {
  // A null handle means that no browser window is known or that its loss was already reported, so
  // neither case shows the message.
  if (nIDEvent == kBrowserWatchTimer && m_hTrackedWnd != NULL && !::IsWindow(m_hTrackedWnd)) {
    // Cleared and stopped before the box opens, so no tick reaches here while it is shown.
    m_hTrackedWnd = NULL;
    KillTimer(kBrowserWatchTimer);
    AfxMessageBox(kTrackedBrowserClosed, MB_OK);
  }
  Default();
}

void CVellocDlg::OnSysCommand(UINT nID, LPARAM) {
  // The system uses the low four bits of a WM_SYSCOMMAND id internally, so they are masked off:
  // 0xF012 compares as 0xF010.
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutBox dlgAbout;
    dlgAbout.DoModal();
    return;
  }
  Default();
}

BOOL CVellocDlg::StartTracking() {
  // Nothing in this class clears the pointer before the destructor, so a second call is refused
  // whatever the first StartBrowser returned.
  if (m_pSink != NULL) {
    AfxMessageBox(kOnlyOneBrowser, MB_OK);
    return FALSE;
  }
  m_pSink = new CIEComCtrlSink;
  // The sink calls back through this pointer, so it is set before the browser starts.
  m_pSink->m_pDlg = this;
  return m_pSink->StartBrowser();
}

void CVellocDlg::LayoutLogEdit() {
  CWnd* pEdit = GetDlgItem(IDC_EDIT_LOG);
  // Size and move messages can arrive before the dialog's controls exist, and then there is
  // nothing to lay out.
  if (pEdit == NULL || !::IsWindow(pEdit->m_hWnd)) return;

  CRect rc;
  GetClientRect(&rc);
  ::InflateRect(&rc, -kLogMargin, -kLogMargin);
  // Not clamped: a client area under 40 px gives a zero or negative extent.
  pEdit->MoveWindow(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

void CVellocDlg::AddNavigateLog(CString url, CString postData, CString headers, CString targetFrame) {
  CWnd* pEdit = GetDlgItem(IDC_EDIT_LOG);
  if (pEdit == NULL || !::IsWindow(pEdit->m_hWnd)) return;

  CString log;
  pEdit->GetWindowText(log);
  // The whole text is read and written back for each record, so the cost of one grows with the
  // log.
  CString updated = PrependNavigateRecord(log, url, postData, headers, targetFrame);
  pEdit->SetWindowText(updated);
}

void CVellocDlg::SetTrackedWindow(HWND hWnd) { m_hTrackedWnd = hWnd; }

void CVellocDlg::PlaceBesideBrowser(int left, int top, int right, int bottom) {
  (void)left;  // the dialog aligns with the browser's right edge only
  CRect rcClient;
  GetClientRect(&rcClient);
  const int w = rcClient.Width();
  const int h = rcClient.Height();

  // With right at 1000 and a client width of 300, x is 700, and a window 300 wide ends at 1000
  // too.
  const int x = right - w;
  const int d = (bottom - top) - h;
  const int y = top + (d < 0 ? -d : d) / 2;
  MoveWindow(x, y, w, h, TRUE);
}
