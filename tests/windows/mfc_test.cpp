// The class library on the real Win32 API: dialogs subclassed at their creation, message maps,
// data exchange, temporary window objects, automation through IDispatch, message boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "message_boxes.h"
#include "mfc/afxdisp.h"
#include "resource.h"

namespace {

std::vector<std::string>& trace() {
  static std::vector<std::string> t;
  return t;
}

// The About box's template with a dialog class of the test's own.
class TestDialog : public CDialog {
 public:
  TestDialog() : CDialog(IDD_ABOUTBOX) {}
  CStatic m_version;
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    trace().push_back("OnInitDialog");
    return TRUE;
  }
  void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_STATIC_VERSION, m_version); }
  afx_msg void OnSize(UINT, int cx, int cy) {
    trace().push_back("OnSize " + std::to_string(cx) + "x" + std::to_string(cy));
    Default();
  }
  afx_msg void OnClickedCancel() {
    trace().push_back("Cancel clicked");
    EndDialog(77);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestDialog, CDialog)
  ON_WM_SIZE()
  ON_BN_CLICKED(IDCANCEL, &TestDialog::OnClickedCancel)
END_MESSAGE_MAP()

// The hook that the class library sets for each creation must be one Windows accepts: without it
// the dialog is never subclassed and OnInitDialog never runs.
TEST(WindowsClassLibrary, AModalDialogIsSubclassedFromItsCreation) {
  trace().clear();
  TestDialog dlg;
  HWND seen = nullptr;
  bool subclassed = false;
  vl::wintest::ModalWatch watch([&](HWND hWnd) {
    seen = hWnd;
    subclassed = CWnd::FromHandlePermanent(hWnd) == &dlg && dlg.m_version.m_hWnd == ::GetDlgItem(hWnd, IDC_STATIC_VERSION);
    ::SetWindowPos(hWnd, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    ::PostMessageA(hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)::GetDlgItem(hWnd, IDCANCEL));
  });
  EXPECT_EQ(dlg.DoModal(), 77);
  EXPECT_TRUE(subclassed);
  // The template's own size arrives with the creation, before WM_INITDIALOG; the later one
  // through the message map too.
  ASSERT_FALSE(trace().empty());
  EXPECT_EQ(std::count(trace().begin(), trace().end(), "OnInitDialog"), 1);
  EXPECT_EQ(trace().back(), "Cancel clicked");
  int sizes = 0;
  for (const auto& t : trace()) sizes += t.rfind("OnSize ", 0) == 0;
  EXPECT_GE(sizes, 2);
  EXPECT_FALSE(::IsWindow(seen));
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_EQ(dlg.m_version.m_hWnd, nullptr);
}

TEST(WindowsClassLibrary, TemporaryWindowObjectsGoAtIdle) {
  HWND desktop = ::GetDesktopWindow();
  CWnd* temp = CWnd::FromHandle(desktop);
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->m_hWnd, desktop);
  EXPECT_EQ(CWnd::FromHandle(desktop), temp);  // the same object until the map is freed
  EXPECT_EQ(CWnd::FromHandlePermanent(desktop), nullptr);
  AfxDeleteTempMap();
  CWnd attached;
  ASSERT_TRUE(attached.Attach(desktop));
  EXPECT_EQ(CWnd::FromHandle(desktop), &attached);
  EXPECT_EQ(attached.Detach(), desktop);
}

class Automated : public CCmdTarget {
 public:
  Automated() { EnableAutomation(); }
  LONG m_sum = 0;
  CString m_text;
  void Add(LONG a, BSTR text) {
    m_sum += a;
    m_text = CString(text);
  }
  DECLARE_DISPATCH_MAP()
};

BEGIN_DISPATCH_MAP(Automated, CCmdTarget)
  DISP_FUNCTION_ID(Automated, "Add", 7, Add, VT_EMPTY, VTS_I4 VTS_BSTR)
END_DISPATCH_MAP()

TEST(WindowsClassLibrary, AutomationServesTheDispatchMapThroughIDispatch) {
  Automated object;
  IDispatch* disp = object.GetIDispatch(FALSE);
  ASSERT_NE(disp, nullptr);
  OLECHAR name[] = L"aDD";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  EXPECT_EQ(disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  EXPECT_EQ(id, 7);

  VARIANT args[2];  // last first
  VariantInit(&args[0]);
  args[0].vt = VT_BSTR;
  args[0].bstrVal = SysAllocString(L"\uD544\uD130");
  VariantInit(&args[1]);
  args[1].vt = VT_I4;
  args[1].lVal = 40;
  DISPPARAMS params{args, nullptr, 2, 0};
  EXPECT_EQ(disp->Invoke(7, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(object.m_sum, 40);
  EXPECT_STREQ(object.m_text, "\xC7\xCA\xC5\xCD");

  // A type that does not fit is refused, and the handler does not run.
  args[1].vt = VT_R8;
  args[1].dblVal = 1.5;
  UINT argErr = 9;
  EXPECT_EQ(disp->Invoke(7, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 1u);
  EXPECT_EQ(object.m_sum, 40);
  EXPECT_EQ(disp->Invoke(8, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  VariantClear(&args[0]);
  // The interface's references are the object's.
  EXPECT_EQ(disp->AddRef(), 2u);
  EXPECT_EQ(disp->Release(), 1u);
}

// This suite's application object: the class library's message boxes are the application's.
CWinApp g_app("velloc test");

TEST(WindowsClassLibrary, AMessageBoxIsOwnedByTheMainWindowAndTitledWithTheApplication) {
  CWnd main;
  HWND h = ::CreateWindowExA(0, "STATIC", "main", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                             nullptr);
  ASSERT_TRUE(main.Attach(h));
  ASSERT_EQ(AfxGetApp(), &g_app);
  g_app.m_pMainWnd = &main;
  vl::wintest::MessageBoxes boxes;
  EXPECT_EQ(AfxMessageBox("\xC3\xDF\xC0\xFB IE \xC1\xBE\xB7\xE1", MB_OK), IDOK);
  g_app.m_pMainWnd = nullptr;
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, "\xC3\xDF\xC0\xFB IE \xC1\xBE\xB7\xE1");
  EXPECT_EQ(boxes.seen[0].caption, "velloc test");
  EXPECT_EQ(boxes.seen[0].owner, h);
  EXPECT_FALSE(boxes.seen[0].ownerEnabled);  // modal over its owner
  EXPECT_TRUE(::IsWindowEnabled(h));
  main.Detach();
  ::DestroyWindow(h);
}

}  // namespace
