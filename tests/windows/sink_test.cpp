// The browser connection's event handling on Windows: the tracker dialog made over the browser
// double, which the program's CoCreateInstance reaches through real COM; the double raises
// DWebBrowserEvents2 through the sink's IDispatch::Invoke.
#include <gtest/gtest.h>

#include <exdispid.h>

#include <optional>
#include <string>

#include "IEComCtrlSink.h"
#include "VellocApp.h"
#include "VellocDlg.h"
#include "browser_double.h"
#include "cstring_bytes.h"
#include "program_text.h"
#include "recorded_notifications.h"

namespace {

using namespace vl::test;  // the recorded notifications, the program's texts
using vl::wintest::BrowserDouble;
using vl::wintest::BrowserDoubleOptions;
using vl::wintest::ScopedBrowserDouble;

// The tracker dialog, created modeless over the double and subscribed to it, with the start
// page's navigation settled so that both counters are back at zero.
class SinkTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(AfxGetApp(), &theApp);  // the program's application object is linked in
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    start({});
  }
  void TearDown() override {
    endDialog();
    browser_.reset();
    CoUninitialize();
  }
  void start(const BrowserDoubleOptions& options) {
    endDialog();
    browser_.reset();
    browser_.emplace(options);
    ASSERT_EQ(browser_->registration(), S_OK);
    dlg_ = new CVellocDlg;
    ASSERT_TRUE(dlg_->Create(IDD_VELLOC_DIALOG));
    ASSERT_NE(sink(), nullptr);
    ASSERT_NE(sink()->m_dwCookie, 0u);
    double_()->settle();
    ASSERT_EQ(sink()->m_nPendingNavigations, 0);
    ASSERT_EQ(sink()->m_nActiveDownloads, 0);
    notifications().clear();
  }
  void endDialog() {
    if (dlg_ == nullptr) return;
    dlg_->DestroyWindow();
    delete dlg_;
    dlg_ = nullptr;
  }

  CIEComCtrlSink* sink() { return dlg_->m_pSink; }
  BrowserDouble* double_() { return browser_->last(); }
  std::string log() {
    CString text;
    dlg_->GetDlgItem(IDC_EDIT_LOG)->GetWindowText(text);
    return bytes(text);
  }
  // BeforeNavigate2 of the page with its post data argument as the caller lays it out.
  HRESULT beforeNavigate2WithPost(VARIANT postArgument) {
    VARIANT url = vl::wintest::bstrVariant(L"http://h/");
    VARIANT flags;
    VariantInit(&flags);
    flags.vt = VT_I4;
    VARIANT target = vl::wintest::bstrVariant(L"");
    VARIANT headers = vl::wintest::bstrVariant(L"");
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT vCancel;
    VariantInit(&vCancel);
    vCancel.vt = VT_BYREF | VT_BOOL;
    vCancel.pboolVal = &cancel;
    VARIANT object;
    VariantInit(&object);
    object.vt = VT_DISPATCH;
    object.pdispVal = double_()->self();
    const HRESULT hr = double_()->raise(DISPID_BEFORENAVIGATE2,
                                        {object, vl::wintest::byRef(&url), vl::wintest::byRef(&flags),
                                         vl::wintest::byRef(&target), postArgument, vl::wintest::byRef(&headers), vCancel});
    VariantClear(&url);
    VariantClear(&target);
    VariantClear(&headers);
    return hr;
  }

  std::optional<ScopedBrowserDouble> browser_;
  CVellocDlg* dlg_ = nullptr;
};

SAFEARRAY* byteArray(const std::string& elements) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(elements.size()));
  void* data = nullptr;
  SafeArrayAccessData(array, &data);
  if (!elements.empty()) memcpy(data, elements.data(), elements.size());
  SafeArrayUnaccessData(array);
  return array;
}

TEST_F(SinkTest, EachNavigationBecomesOneRecordAtTheTop) {
  double_()->navigatePage(L"http://127.0.0.1/form", std::string("q=%s%d"),
                          L"Content-Type: application/x-www-form-urlencoded\r\n");
  double_()->navigateFrame(0, L"http://127.0.0.1/frame?\uD544\uD130", L"left");
  EXPECT_EQ(log(), record("http://127.0.0.1/frame?\xC7\xCA\xC5\xCD", "", "", "left") +
                       record("http://127.0.0.1/form", "q=%s%d", "Content-Type: application/x-www-form-urlencoded\r\n", ""));
  EXPECT_EQ(sink()->m_nPendingNavigations, 0);
  EXPECT_EQ(sink()->m_nActiveDownloads, 0);
}

TEST_F(SinkTest, PostDataIsTheBytesBeforeTheFirstZeroAndNeverTheLastElement) {
  struct Case {
    const char* name;
    std::optional<std::string> array;  // the array's elements; nullopt: VT_EMPTY inside
    std::string want;
  } cases[] = {
      {"seven non-zero bytes", std::string("abcdefg"), "abcdef"},
      {"eight with a final zero", std::string("abcdefg\0", 8), "abcdefg"},
      {"zero at the fourth element", std::string("abc\0efg", 7), "abc"},
      {"one element", std::string("a"), ""},
      {"no elements", std::string(), ""},
      {"CP949 and binary bytes", std::string("\xC7\xCA\x01\xFF\x80", 5) + '\0', "\xC7\xCA\x01\xFF\x80"},
      {"VT_EMPTY inside", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT body;
    VariantInit(&body);
    if (c.array) {
      body.vt = VT_ARRAY | VT_UI1;
      body.parray = byteArray(*c.array);
    }
    VARIANT inner = vl::wintest::byRef(&body);
    const std::string before = log();
    ASSERT_EQ(beforeNavigate2WithPost(vl::wintest::byRef(&inner)), S_OK);
    EXPECT_EQ(log(), record("http://h/", c.want, "", "") + before);
    if (c.array) {
      EXPECT_EQ(bytes(sink()->m_strLastPostData), c.want);
    }
    VariantClear(&body);
  }
}

// Post data shaped otherwise than a browser sends it gives an empty value, never a wrong read.
TEST_F(SinkTest, PostDataOfAnotherShapeIsEmpty) {
  const std::string empty = record("http://h/", "", "", "");
  auto logged = [&] { return log().substr(0, empty.size()); };
  // The array one level up: the post data VARIANT itself is not by reference.
  {
    VARIANT body;
    VariantInit(&body);
    body.vt = VT_ARRAY | VT_UI1;
    body.parray = byteArray("abc");
    ASSERT_EQ(beforeNavigate2WithPost(vl::wintest::byRef(&body)), S_OK);
    EXPECT_EQ(logged(), empty);
    VariantClear(&body);
  }
  // A by-reference VARIANT holding a BSTR, or a two-dimensional byte array.
  {
    VARIANT text = vl::wintest::bstrVariant(L"abc");
    VARIANT inner = vl::wintest::byRef(&text);
    ASSERT_EQ(beforeNavigate2WithPost(vl::wintest::byRef(&inner)), S_OK);
    EXPECT_EQ(logged(), empty);
    VariantClear(&text);
  }
  {
    SAFEARRAYBOUND bounds[2] = {{3, 0}, {2, 0}};
    VARIANT body;
    VariantInit(&body);
    body.vt = VT_ARRAY | VT_UI1;
    body.parray = SafeArrayCreate(VT_UI1, 2, bounds);
    VARIANT inner = vl::wintest::byRef(&body);
    ASSERT_EQ(beforeNavigate2WithPost(vl::wintest::byRef(&inner)), S_OK);
    EXPECT_EQ(logged(), empty);
    VariantClear(&body);
  }
}

TEST_F(SinkTest, NonTextArgumentsGiveEmptyValues) {
  VARIANT url;  // a NULL BSTR
  VariantInit(&url);
  url.vt = VT_BSTR;
  url.bstrVal = nullptr;
  VARIANT flags;
  VariantInit(&flags);
  flags.vt = VT_I4;
  VARIANT target;  // not a BSTR
  VariantInit(&target);
  target.vt = VT_I4;
  target.lVal = 12345;
  VARIANT body;
  VariantInit(&body);
  VARIANT post = vl::wintest::byRef(&body);
  VARIANT headers;  // VT_EMPTY
  VariantInit(&headers);
  VARIANT_BOOL cancel = VARIANT_FALSE;
  VARIANT vCancel;
  VariantInit(&vCancel);
  vCancel.vt = VT_BYREF | VT_BOOL;
  vCancel.pboolVal = &cancel;
  VARIANT object;
  VariantInit(&object);
  object.vt = VT_DISPATCH;
  object.pdispVal = double_()->self();
  ASSERT_EQ(double_()->raise(DISPID_BEFORENAVIGATE2, {object, vl::wintest::byRef(&url), vl::wintest::byRef(&flags),
                                                      vl::wintest::byRef(&target), vl::wintest::byRef(&post),
                                                      vl::wintest::byRef(&headers), vCancel}),
            S_OK);
  EXPECT_EQ(log(), record("", "", "", ""));
}

TEST_F(SinkTest, ArgumentsThatDoNotFitAreRefusedAndNothingRuns) {
  const std::string before = log();
  VARIANT object;
  VariantInit(&object);
  object.vt = VT_DISPATCH;
  object.pdispVal = double_()->self();
  VARIANT url = vl::wintest::bstrVariant(L"http://h/");
  // Too few arguments; an argument to an event that takes none.
  EXPECT_EQ(double_()->raise(DISPID_BEFORENAVIGATE2, {object, vl::wintest::byRef(&url)}), DISP_E_BADPARAMCOUNT);
  VARIANT one;
  VariantInit(&one);
  one.vt = VT_I4;
  one.lVal = 1;
  EXPECT_EQ(double_()->raise(DISPID_DOWNLOADBEGIN, {one}), DISP_E_BADPARAMCOUNT);
  // The URL by value instead of by reference: rgvarg holds the arguments last first.
  std::vector<VARIANT> args{object, url};
  VARIANT blanks[4];
  for (VARIANT& b : blanks) {
    b = vl::wintest::bstrVariant(L"");
    args.push_back(vl::wintest::byRef(&b));
  }
  VARIANT_BOOL cancel = VARIANT_FALSE;
  VARIANT vCancel;
  VariantInit(&vCancel);
  vCancel.vt = VT_BYREF | VT_BOOL;
  vCancel.pboolVal = &cancel;
  args.push_back(vCancel);
  UINT argErr = 99;
  EXPECT_EQ(double_()->raise(DISPID_BEFORENAVIGATE2, args, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 5u);
  // The navigating object not an IDispatch.
  EXPECT_EQ(double_()->raise(DISPID_DOCUMENTCOMPLETE, {one, vl::wintest::byRef(&url)}), DISP_E_TYPEMISMATCH);
  // An event the table does not name.
  EXPECT_EQ(double_()->raise(DISPID_TITLECHANGE, {}), DISP_E_MEMBERNOTFOUND);
  for (VARIANT& b : blanks) VariantClear(&b);
  VariantClear(&url);
  EXPECT_EQ(log(), before);
  EXPECT_EQ(sink()->m_nPendingNavigations, 0);
  EXPECT_EQ(sink()->m_nActiveDownloads, 0);
  EXPECT_TRUE(notifications().empty());
}

TEST_F(SinkTest, AReloadIsARefreshOfTheLastPage) {
  double_()->navigatePage(L"http://top/", std::string("a=1"), L"Content-Type: x\r\n");
  const std::string logged = log();
  notifications().clear();
  double_()->reload();
  EXPECT_EQ(log(), logged);  // no record
  EXPECT_EQ(notifications(), (std::vector<Notification>{
                                 {Notification::Refresh, "http://top/", "a=1", "Content-Type: x\r\n"},
                                 {Notification::DocumentComplete, "http://top/", "", ""},
                             }));
  EXPECT_FALSE(sink()->m_bRefreshing);
}

// The cases both platforms share (sink_cases.h), over this double.
#define DOUBLE_TEXT(s) L##s
#include "sink_cases.h"
#undef DOUBLE_TEXT

TEST_F(SinkTest, QuitEndsTheSubscriptionAndTheDestructorReleasesEverything) {
  EXPECT_TRUE(double_()->subscribed());
  EXPECT_EQ(double_()->quit(), S_OK);
  EXPECT_EQ(sink()->m_dwCookie, 0u);
  EXPECT_FALSE(double_()->subscribed());
  double_()->navigatePage(L"http://after/");  // reaches nobody
  EXPECT_EQ(log(), "");
  // The connection holds no reference on itself; the program keeps the two interfaces.
  EXPECT_EQ(sink()->m_dwRef, 1);
  const ULONG held = double_()->refs();
  endDialog();
  EXPECT_EQ(double_()->refs(), held - 2);  // the test's own reference stays
  EXPECT_EQ(double_()->quitCalls, 0);
  EXPECT_TRUE(::IsWindow(double_()->hwnd()));  // the browser window is never closed
}

TEST_F(SinkTest, ReferencesBalanceAfterDisconnect) {
  double_()->navigatePage(L"http://a/");
  double_()->navigateFrame(1, L"http://b/", L"x");
  EXPECT_EQ(sink()->m_dwRef, 1);
  sink()->Disconnect();
  EXPECT_EQ(sink()->m_dwCookie, 0u);
  EXPECT_FALSE(double_()->subscribed());
  EXPECT_EQ(sink()->m_dwRef, 1);
  sink()->Disconnect();  // a second time does nothing
  EXPECT_EQ(sink()->m_dwRef, 1);
  EXPECT_EQ(double_()->journal.back(), "Unadvise");
}

// A browser that gives no IDispatch: nothing is the page itself, and no reference is released
// that the failed query did not give.
TEST_F(SinkTest, WithoutTheBrowsersIDispatchNothingIsTopLevelAndNothingIsReleased) {
  start({.offerDispatch = false});
  const ULONG outside = double_()->refs();
  double_()->navigatePage(L"http://top/", std::string("a=1"), L"X-A: 1\r\n");
  EXPECT_EQ(log(), record("http://top/", "a=1", "X-A: 1\r\n", ""));
  EXPECT_EQ(bytes(sink()->m_strLastURL), "");
  EXPECT_TRUE(notifications().empty());  // its DocumentComplete is not the page's
  EXPECT_EQ(double_()->refs(), outside);
}

// Destruction: the subscription ends, then IWebBrowserApp and IWebBrowser2 are released, and
// the browser is never asked to quit.
TEST_F(SinkTest, TheDestructorUnsubscribesAndReleasesWithoutQuitting) {
  const ULONG held = double_()->refs();
  endDialog();
  EXPECT_EQ(double_()->journal.back(), "Unadvise");
  EXPECT_EQ(double_()->refs(), held - 2);
  EXPECT_EQ(double_()->quitCalls, 0);
}

}  // namespace
