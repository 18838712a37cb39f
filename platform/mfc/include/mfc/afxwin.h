// The class library's window classes: command targets and message maps, CWnd, CDialog,
// CWinApp, CMenu, data exchange and message boxes, over the platform's window system.
#pragma once

#include "mfc/afx.h"
#include "com/objbase.h"
#include "com/oleauto.h"
#include "com/unknwn.h"
#include "kernel/resources.h"
#include "kernel/winbase.h"
#include "user/winuser.h"

class CCmdTarget;
class CWnd;
class CMenu;
class CDataExchange;
class CWinApp;

// ---------------------------------------------------------------------------------------------
// Message maps. Each entry binds a message (and for WM_COMMAND a notification code and id range)
// to a thunk that unpacks WPARAM/LPARAM for the handler's own signature.

namespace vl::mfc {
using MsgThunk = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);
}

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;
  UINT nID;
  UINT nLastID;
  vl::mfc::MsgThunk pfn;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP*(PASCAL* pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define WM_REFLECT_BASE 0xBC00
#define CN_COMMAND 0

#define DECLARE_MESSAGE_MAP()                            \
 protected:                                              \
  static const AFX_MSGMAP* PASCAL GetThisMessageMap();   \
  const AFX_MSGMAP* GetMessageMap() const override;      \
                                                         \
 public:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                   \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* PASCAL theClass::GetThisMessageMap() {                       \
    using ThisClass [[maybe_unused]] = theClass;                                 \
    using TheBaseClass = baseClass;                                              \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                  \
  { 0, 0, 0, 0, nullptr }                                                                  \
  }                                                                                        \
  ;                                                                                        \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                      \
  }

#define VELLOC_MSG(msg, body) \
  {msg, 0, 0, 0, [](CCmdTarget* t, [[maybe_unused]] WPARAM w, [[maybe_unused]] LPARAM l) -> LRESULT { body }},
#define VELLOC_SELF static_cast<ThisClass*>(t)

#define ON_WM_PAINT() VELLOC_MSG(WM_PAINT, VELLOC_SELF->OnPaint(); return 0;)
#define ON_WM_DESTROY() VELLOC_MSG(WM_DESTROY, VELLOC_SELF->OnDestroy(); return 0;)
#define ON_WM_NCDESTROY() VELLOC_MSG(WM_NCDESTROY, VELLOC_SELF->OnNcDestroy(); return 0;)
#define ON_WM_CLOSE() VELLOC_MSG(WM_CLOSE, VELLOC_SELF->OnClose(); return 0;)
#define ON_WM_QUERYDRAGICON() VELLOC_MSG(WM_QUERYDRAGICON, return (LRESULT)VELLOC_SELF->OnQueryDragIcon();)
#define ON_WM_SIZE() \
  VELLOC_MSG(WM_SIZE, VELLOC_SELF->OnSize((UINT)w, (short)LOWORD(l), (short)HIWORD(l)); return 0;)
#define ON_WM_MOVE() VELLOC_MSG(WM_MOVE, VELLOC_SELF->OnMove((short)LOWORD(l), (short)HIWORD(l)); return 0;)
#define ON_WM_SIZING() VELLOC_MSG(WM_SIZING, VELLOC_SELF->OnSizing((UINT)w, (LPRECT)l); return TRUE;)
#define ON_WM_MOVING() VELLOC_MSG(WM_MOVING, VELLOC_SELF->OnMoving((UINT)w, (LPRECT)l); return TRUE;)
#define ON_WM_TIMER() VELLOC_MSG(WM_TIMER, VELLOC_SELF->OnTimer((UINT_PTR)w); return 0;)
#define ON_WM_SYSCOMMAND() VELLOC_MSG(WM_SYSCOMMAND, VELLOC_SELF->OnSysCommand((UINT)w, l); return 0;)
#define ON_WM_SETCURSOR()                                                                          \
  VELLOC_MSG(WM_SETCURSOR,                                                                         \
             return VELLOC_SELF->OnSetCursor(CWnd::FromHandle((HWND)w), LOWORD(l), HIWORD(l));)
#define ON_WM_MOUSEMOVE() VELLOC_MSG(WM_MOUSEMOVE, VELLOC_SELF->OnMouseMove((UINT)w, CPoint(l)); return 0;)
#define ON_WM_LBUTTONDOWN() \
  VELLOC_MSG(WM_LBUTTONDOWN, VELLOC_SELF->OnLButtonDown((UINT)w, CPoint(l)); return 0;)
#define ON_WM_LBUTTONUP() VELLOC_MSG(WM_LBUTTONUP, VELLOC_SELF->OnLButtonUp((UINT)w, CPoint(l)); return 0;)
#define ON_WM_MOUSELEAVE() VELLOC_MSG(WM_MOUSELEAVE, VELLOC_SELF->OnMouseLeave(); return 0;)
#define ON_WM_CONTEXTMENU() \
  VELLOC_MSG(WM_CONTEXTMENU, VELLOC_SELF->OnContextMenu(CWnd::FromHandle((HWND)w), CPoint(l)); return 0;)
#define ON_MESSAGE(message, memberFxn) VELLOC_MSG(message, return (VELLOC_SELF->*(memberFxn))(w, l);)

#define ON_COMMAND(id, memberFxn)                                                 \
  {WM_COMMAND, CN_COMMAND, (UINT)(id), (UINT)(id),                                \
   [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { (VELLOC_SELF->*(memberFxn))(); return 0; }},
#define ON_CONTROL(wNotifyCode, id, memberFxn)                                    \
  {WM_COMMAND, (UINT)(wNotifyCode), (UINT)(id), (UINT)(id),                       \
   [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { (VELLOC_SELF->*(memberFxn))(); return 0; }},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
// A notification handled by the control that sent it, before its parent sees it.
#define ON_CONTROL_REFLECT(wNotifyCode, memberFxn)                                \
  {WM_REFLECT_BASE + WM_COMMAND, (UINT)(wNotifyCode), 0, 0,                       \
   [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { (VELLOC_SELF->*(memberFxn))(); return 0; }},

// ---------------------------------------------------------------------------------------------
// Dispatch maps: DISPIDs bound to handlers; the parameter string (VTS_*) lists the types that
// an incoming call must carry.

namespace vl::mfc {
using DispThunk = HRESULT (*)(CCmdTarget* target, VARIANT* const* args);
}

struct AFX_DISPMAP_ENTRY {
  LPCSTR lpszName;
  DISPID lDispID;
  const BYTE* pbParams;
  VARTYPE vt;
  vl::mfc::DispThunk pfn;
};

struct AFX_DISPMAP {
  const AFX_DISPMAP*(PASCAL* pfnGetBaseMap)();
  const AFX_DISPMAP_ENTRY* lpEntries;
};

// ---------------------------------------------------------------------------------------------

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)

 public:
  CCmdTarget();
  ~CCmdTarget() override;

  // Routes a command (WM_COMMAND id and notification code) through the message map.
  virtual BOOL OnCmdMsg(UINT nID, int nCode);

  // Automation: the object's own IDispatch, serving its dispatch map.
  void EnableAutomation();
  LPDISPATCH GetIDispatch(BOOL bAddRef);
  static CCmdTarget* FromIDispatch(LPDISPATCH lpDispatch);
  BOOL IsAutomationEnabled() const { return m_xDispatch != nullptr; }

  DWORD ExternalAddRef();
  DWORD ExternalRelease();
  DWORD InternalAddRef();
  DWORD InternalRelease();
  // Called when the last reference goes: deletes the object.
  virtual void OnFinalRelease();

  // The dispatching Invoke, reachable for the platform's own helpers and tests.
  HRESULT InvokeDispatch(DISPID dispid, REFIID riid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                         EXCEPINFO* pExcepInfo, UINT* puArgErr);
  HRESULT GetIDsOfNamesDispatch(LPOLESTR* rgszNames, UINT cNames, DISPID* rgDispId);

  LONG m_dwRef;

 protected:
  static const AFX_MSGMAP* PASCAL GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  static const AFX_DISPMAP* PASCAL GetThisDispatchMap();
  virtual const AFX_DISPMAP* GetDispatchMap() const;

  // The first entry for the message (and code/id for commands), searching base maps too.
  const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const;

 private:
  struct XDispatch;
  XDispatch* m_xDispatch;
};

// ---------------------------------------------------------------------------------------------

class CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)

 public:
  CWnd();
  ~CWnd() override;

  HWND m_hWnd;

  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  // The permanent object for a handle, or a temporary one that lives until the loop idles.
  static CWnd* PASCAL FromHandle(HWND hWnd);
  static CWnd* PASCAL FromHandlePermanent(HWND hWnd);
  BOOL Attach(HWND hWndNew);
  HWND Detach();
  BOOL SubclassWindow(HWND hWnd);
  BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
  HWND UnsubclassWindow();
  BOOL DestroyWindow();

  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  virtual void PreSubclassWindow();
  virtual void PostNcDestroy();
  virtual void DoDataExchange(CDataExchange* pDX);
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  // Default processing of the message being handled.
  LRESULT Default();

  CWnd* GetDlgItem(int nID) const;
  CWnd* GetParent() const;
  int GetDlgCtrlID() const;
  void GetWindowText(CString& rString) const;
  int GetWindowText(LPSTR lpszStringBuf, int nMaxCount) const;
  int GetWindowTextLength() const;
  void SetWindowText(LPCSTR lpszString);
  void SetDlgItemText(int nID, LPCSTR lpszString);
  void GetClientRect(LPRECT lpRect) const;
  void GetWindowRect(LPRECT lpRect) const;
  void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
  void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
  BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
  void ScreenToClient(LPPOINT lpPoint) const;
  void ClientToScreen(LPPOINT lpPoint) const;
  BOOL ShowWindow(int nCmdShow);
  BOOL IsWindowVisible() const;
  BOOL IsWindowEnabled() const;
  BOOL EnableWindow(BOOL bEnable = TRUE);
  void Invalidate(BOOL bErase = TRUE);
  void UpdateWindow();
  CWnd* SetFocus();
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer);
  BOOL KillTimer(UINT_PTR nIDEvent);
  CMenu* GetSystemMenu(BOOL bRevert) const;
  HICON SetIcon(HICON hIcon, BOOL bBigIcon);
  HICON GetIcon(BOOL bBigIcon) const;
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
  CWnd* SetCapture();

  afx_msg void OnPaint();
  afx_msg void OnDestroy();
  afx_msg void OnNcDestroy();
  afx_msg void OnClose();
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnMove(int x, int y);
  afx_msg void OnSizing(UINT fwSide, LPRECT pRect);
  afx_msg void OnMoving(UINT fwSide, LPRECT pRect);
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnMouseLeave();
  afx_msg void OnContextMenu(CWnd* pWnd, CPoint point);
  afx_msg HCURSOR OnQueryDragIcon();

  WNDPROC m_pfnSuper;  // the window procedure that this object subclassed

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  friend void AfxDeleteTempMap();
  BOOL m_bTemporary;
};

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
// The next window created on this thread becomes pWnd's (subclassed before its first message).
void AfxHookWindowCreate(CWnd* pWnd);
BOOL AfxUnhookWindowCreate();
// Frees the temporary window and menu objects handed out by FromHandle.
void AfxDeleteTempMap();

// A STATIC control's window object.
class CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)

 public:
  CStatic() = default;
  ~CStatic() override = default;
  HICON SetIcon(HICON hIcon);
  HICON GetIcon() const;
};

// ---------------------------------------------------------------------------------------------

class CMenu : public CObject {
  DECLARE_DYNCREATE(CMenu)

 public:
  CMenu();
  ~CMenu() override;

  HMENU m_hMenu;
  operator HMENU() const { return m_hMenu; }
  HMENU GetSafeHmenu() const { return m_hMenu; }

  static CMenu* PASCAL FromHandle(HMENU hMenu);
  BOOL Attach(HMENU hMenu);
  HMENU Detach();
  BOOL CreateMenu();
  BOOL CreatePopupMenu();
  BOOL DestroyMenu();

  BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCSTR lpszNewItem = NULL);
  UINT GetMenuItemCount() const;
  UINT GetMenuItemID(int nPos) const;
  int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;
  UINT GetMenuState(UINT nID, UINT nFlags) const;
  BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect = NULL);

 private:
  friend void AfxDeleteTempMap();
  BOOL m_bTemporary;
};

// ---------------------------------------------------------------------------------------------

class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
};

// Binds control nIDC of the dialog to rControl by subclassing it (once).
void AFXAPI DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

// ---------------------------------------------------------------------------------------------

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)

 public:
  CDialog();
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = NULL);
  explicit CDialog(LPCSTR lpszTemplateName, CWnd* pParentWnd = NULL);
  ~CDialog() override;

  virtual INT_PTR DoModal();
  // A modeless showing: the window lives until DestroyWindow.
  BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = NULL);
  void EndDialog(int nResult);
  BOOL PreTranslateMessage(MSG* pMsg) override;

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

  LPCSTR m_lpszTemplateName;
  UINT m_nIDHelp;
  CWnd* m_pParentWnd;

 protected:
  afx_msg LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
  // The window that owns a modal showing: the parent given, else the main window.
  HWND PreModal();
  int RunModalLoop();
  LPCDLGTEMPLATEA LoadTemplate(LPCSTR lpszTemplateName) const;

  DECLARE_MESSAGE_MAP()

 private:
  INT_PTR m_nModalResult;
  BOOL m_bContinueModal;
};

// ---------------------------------------------------------------------------------------------

#define ID_HELP 0xE146
#define AFX_IDS_APP_TITLE 0xE000

class CWinApp : public CCmdTarget {
  DECLARE_DYNAMIC(CWinApp)

 public:
  explicit CWinApp(LPCSTR lpszAppName = NULL);
  ~CWinApp() override;

  virtual BOOL InitInstance();
  virtual int ExitInstance();
  virtual int Run();
  virtual int DoMessageBox(LPCSTR lpszPrompt, UINT nType, UINT nIDPrompt);

  HICON LoadIcon(UINT nIDResource) const;
  HICON LoadIcon(LPCSTR lpszResourceName) const;

  afx_msg void OnHelp();

  LPCSTR m_pszAppName;
  LPCSTR m_pszExeName;
  HINSTANCE m_hInstance;
  CWnd* m_pMainWnd;

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  friend int AfxWinMain(int argc, char** argv);
  CString m_strAppName;
  CString m_strExeName;
};

CWinApp* AFXAPI AfxGetApp();
CWnd* AFXAPI AfxGetMainWnd();
HINSTANCE AFXAPI AfxGetInstanceHandle();
HINSTANCE AFXAPI AfxGetResourceHandle();
LPCSTR AFXAPI AfxGetAppName();
void AFXAPI AfxEnableControlContainer();
BOOL AFXAPI AfxIsControlContainerEnabled();
int AFXAPI AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AFXAPI AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = (UINT)-1);
// The process entry's work: sets up the application object and runs InitInstance.
int AfxWinMain(int argc, char** argv);
