#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "IEComCtrlSink.h"
#include "VellocApp.h"
#include "VellocDlg.h"
#include "browser_double.h"
#include "com/objbase.h"
#include "com/webbrowserevents.h"
#include "cstring_bytes.h"
#include "headless_fixture.h"
#include "message_spy.h"
#include "program_text.h"
#include "recorded_notifications.h"

namespace {

using namespace vl::test;  // the browser double, the recorded notifications, the program's texts

// The tracker dialog, created modeless over the browser double and subscribed to it, with
// the start page's navigation settled so that both counters are back at zero.
class SinkTest : public vl::test::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ASSERT_EQ(AfxGetApp(), &theApp);  // the program's application object is linked in
    start({});
  }
  void TearDown() override {
    endDialog();
    browser_.reset();
    notificationProbe() = nullptr;
    HeadlessTest::TearDown();
  }
  // A new dialog over a new double made with these options, settled as SetUp leaves it.
  void start(const vl::test::BrowserDoubleOptions& options) {
    endDialog();
    notifications().clear();
    browser_.emplace(options);
    comBeforeDialog_ = vl::com::isInitialized();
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
  ULONG browserRefs() { return double_()->refCountForTesting(); }

  CIEComCtrlSink* sink() { return dlg_->m_pSink; }
  BrowserDouble* double_() { return browser_->last(); }
  std::string log() {
    CString text;
    dlg_->GetDlgItem(IDC_EDIT_LOG)->GetWindowText(text);
    return bytes(text);
  }
  // Raises BeforeNavigate2 with the given post data VARIANT, as laid out by the caller.
  HRESULT invoke(DISPID dispid, DISPPARAMS* params) {
    return sink()->GetIDispatch(FALSE)->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, params, nullptr, nullptr,
                                               nullptr);
  }

  std::optional<ScopedBrowserDouble> browser_;
  CVellocDlg* dlg_ = nullptr;
  bool comBeforeDialog_ = false;
};

// Calls `seen` whenever the dialog is reached: at each write into its log edit (the write
// that AddNavigateLog makes) and at each of its two notifications.
class WhenTheDialogIsReached {
 public:
  WhenTheDialogIsReached(HWND edit, const std::function<void()>& seen)
      : spy_(edit, [seen](UINT msg, WPARAM, LPARAM) {
          if (msg == WM_SETTEXT) seen();
        }) {
    notificationProbe() = seen;
  }
  ~WhenTheDialogIsReached() { notificationProbe() = nullptr; }

 private:
  vl::test::MessageSpy spy_;
};

TEST_F(SinkTest, EachNavigationBecomesOneRecordAtTheTop) {
  const std::string body = "q=%s%d";
  double_()->navigatePage(u"http://127.0.0.1/form", &body, u"Content-Type: application/x-www-form-urlencoded\r\n");
  double_()->navigateFrame(0, u"http://127.0.0.1/frame?\uD544\uD130", u"left");
  EXPECT_EQ(log(), record("http://127.0.0.1/frame?\xC7\xCA\xC5\xCD", "", "", "left") +
                       record("http://127.0.0.1/form", "q=%s%d", "Content-Type: application/x-www-form-urlencoded\r\n", ""));
  EXPECT_EQ(sink()->m_nPendingNavigations, 0);
  EXPECT_EQ(sink()->m_nActiveDownloads, 0);
}

TEST_F(SinkTest, PostDataIsTheBytesBeforeTheFirstZeroAndNeverTheLastElement) {
  struct Case {
    const char* name;
    std::optional<std::string> array;  // the array's elements; nullopt: no array (VT_EMPTY inside)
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
    vl::com::DispParamsBuilder args;
    VARIANT post;
    if (c.array) {
      post = vl::com::makeByteArrayVariant(*c.array);
    } else {
      VariantInit(&post);
    }
    vl::com::addBeforeNavigate2Args(args, double_()->self(), u"http://h/", 0, u"", post, u"");
    const std::string before = log();
    ASSERT_EQ(invoke(DISPID_BEFORENAVIGATE2, args.params()), S_OK);
    EXPECT_EQ(log(), record("http://h/", c.want, "", "") + before);
    if (c.array) {
      EXPECT_EQ(bytes(sink()->m_strLastPostData), c.want);
    }
  }
}

// Post data shaped otherwise than a browser sends it gives an empty value, never a wrong read.
TEST_F(SinkTest, PostDataOfAnotherShapeIsEmpty) {
  auto raise = [&](auto&& addPost) {
    vl::com::DispParamsBuilder args;
    VARIANT_BOOL* cancel = nullptr;
    args.addValue(vl::com::makeDispatchVariant(double_()->self()));
    args.addByRef(vl::com::makeBstrVariant(u"http://h/"));
    args.addByRef(vl::com::makeI4Variant(0));
    args.addByRef(vl::com::makeBstrVariant(u""));
    addPost(args);
    args.addByRef(vl::com::makeBstrVariant(u""));
    cancel = args.addByRefBool(VARIANT_FALSE);
    (void)cancel;
    EXPECT_EQ(invoke(DISPID_BEFORENAVIGATE2, args.params()), S_OK);
    return log().substr(0, record("http://h/", "", "", "").size());
  };
  const std::string empty = record("http://h/", "", "", "");
  // The array one level up: the post data VARIANT itself is not by reference.
  EXPECT_EQ(raise([](auto& a) { a.addByRef(vl::com::makeByteArrayVariant("abc")); }), empty);
  // A by-reference VARIANT holding something other than a byte array.
  EXPECT_EQ(raise([](auto& a) { a.addByRefToByRef(vl::com::makeBstrVariant(u"abc")); }), empty);
  EXPECT_EQ(raise([](auto& a) { a.addByRefToByRef(vl::com::makeI4Variant(7)); }), empty);
  // A two-dimensional byte array.
  EXPECT_EQ(raise([](auto& a) {
              SAFEARRAYBOUND bounds[2] = {{3, 0}, {2, 0}};
              VARIANT v;
              VariantInit(&v);
              v.vt = VT_ARRAY | VT_UI1;
              v.parray = SafeArrayCreate(VT_UI1, 2, bounds);
              a.addByRefToByRef(v);
            }),
            empty);
}

TEST_F(SinkTest, NonTextArgumentsGiveEmptyValues) {
  vl::com::DispParamsBuilder args;
  args.addValue(vl::com::makeDispatchVariant(double_()->self()));
  args.addByRef(vl::com::makeNullBstrVariant());     // URL: a NULL BSTR
  args.addByRef(vl::com::makeI4Variant(0));
  args.addByRef(vl::com::makeI4Variant(12345));     // target frame: not a BSTR
  args.addByRefToByRef(vl::com::makePostDataVariant(std::nullopt));
  VARIANT empty;
  VariantInit(&empty);
  args.addByRef(empty);                              // headers: VT_EMPTY
  args.addByRefBool(VARIANT_FALSE);
  ASSERT_EQ(invoke(DISPID_BEFORENAVIGATE2, args.params()), S_OK);
  EXPECT_EQ(log(), record("", "", "", ""));
}

TEST_F(SinkTest, ArgumentsThatDoNotFitAreRefusedAndNothingRuns) {
  const std::string before = log();
  // Too few arguments.
  {
    vl::com::DispParamsBuilder args;
    vl::com::addDocumentCompleteArgs(args, double_()->self(), u"http://h/");
    EXPECT_EQ(invoke(DISPID_BEFORENAVIGATE2, args.params()), DISP_E_BADPARAMCOUNT);
  }
  // DownloadBegin takes none.
  {
    vl::com::DispParamsBuilder args;
    args.addValue(vl::com::makeI4Variant(1));
    EXPECT_EQ(invoke(DISPID_DOWNLOADBEGIN, args.params()), DISP_E_BADPARAMCOUNT);
  }
  // The URL by value instead of by reference.
  {
    vl::com::DispParamsBuilder args;
    args.addValue(vl::com::makeDispatchVariant(double_()->self()));
    args.addValue(vl::com::makeBstrVariant(u"http://h/"));
    for (int i = 0; i < 4; ++i) args.addByRef(vl::com::makeBstrVariant(u""));
    args.addByRefBool(VARIANT_FALSE);
    UINT argErr = 99;
    EXPECT_EQ(sink()->GetIDispatch(FALSE)->Invoke(DISPID_BEFORENAVIGATE2, IID_NULL, 0, DISPATCH_METHOD, args.params(),
                                                  nullptr, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 5u);  // rgvarg holds the arguments last first
  }
  // The navigating object not an IDispatch.
  {
    vl::com::DispParamsBuilder args;
    args.addValue(vl::com::makeI4Variant(0));
    args.addByRef(vl::com::makeBstrVariant(u"http://h/"));
    EXPECT_EQ(invoke(DISPID_DOCUMENTCOMPLETE, args.params()), DISP_E_TYPEMISMATCH);
  }
  EXPECT_EQ(invoke(9999, nullptr), E_INVALIDARG);
  DISPPARAMS none{};
  EXPECT_EQ(invoke(9999, &none), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(log(), before);
  EXPECT_EQ(sink()->m_nPendingNavigations, 0);
  EXPECT_EQ(sink()->m_nActiveDownloads, 0);
  EXPECT_TRUE(notifications().empty());
}

TEST_F(SinkTest, AReloadIsARefreshOfTheLastPage) {
  const std::string body = "a=1";
  double_()->navigatePage(u"http://top/", &body, u"Content-Type: x\r\n");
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
#define DOUBLE_TEXT(s) u##s
#include "sink_cases.h"
#undef DOUBLE_TEXT

TEST_F(SinkTest, QuitEndsTheSubscriptionAndTheDestructorReleasesEverything) {
  EXPECT_EQ(double_()->connectionCount(), 1u);
  EXPECT_EQ(double_()->quit(), S_OK);
  EXPECT_EQ(sink()->m_dwCookie, 0u);
  EXPECT_EQ(double_()->connectionCount(), 0u);
  // No more events reach the program.
  double_()->navigatePage(u"http://after/");
  EXPECT_EQ(log(), "");
  // The connection holds no reference on itself; the browser keeps only the two interfaces.
  EXPECT_EQ(sink()->m_dwRef, 1);
  EXPECT_EQ(browser_->outsideRefs(), 2u);
  dlg_->DestroyWindow();
  delete dlg_;
  dlg_ = nullptr;
  EXPECT_EQ(browser_->outsideRefs(), 0u);
  EXPECT_EQ(double_()->quitCalls, 0);
}

TEST_F(SinkTest, ReferencesBalanceAfterDisconnect) {
  double_()->navigatePage(u"http://a/");
  double_()->navigateFrame(1, u"http://b/", u"x");
  EXPECT_EQ(sink()->m_dwRef, 1);
  sink()->Disconnect();
  EXPECT_EQ(sink()->m_dwCookie, 0u);
  EXPECT_EQ(double_()->connectionCount(), 0u);
  EXPECT_EQ(sink()->m_dwRef, 1);
  sink()->Disconnect();  // a second time does nothing
  EXPECT_EQ(sink()->m_dwRef, 1);
  dlg_->DestroyWindow();
  delete dlg_;
  dlg_ = nullptr;
  EXPECT_EQ(browser_->outsideRefs(), 0u);
}

// The browser's IDispatch that the top-level test queried is held while the dialog is told
// (one reference more than outside the event, frame or page), and given back afterwards.
TEST_F(SinkTest, TheTopLevelTestHoldsTheBrowsersIDispatchWhileTheDialogIsTold) {
  struct Case {
    const char* name;
    bool frame;
    DISPID event;
    bool tellsTheDialog;
  } cases[] = {
      {"a frame's BeforeNavigate2", true, DISPID_BEFORENAVIGATE2, true},
      {"the page's BeforeNavigate2", false, DISPID_BEFORENAVIGATE2, true},
      {"the page's DocumentComplete", false, DISPID_DOCUMENTCOMPLETE, true},
      {"a frame's DocumentComplete", true, DISPID_DOCUMENTCOMPLETE, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IDispatch* object = c.frame ? double_()->frame(0) : double_()->self();
    vl::com::DispParamsBuilder args;
    if (c.event == DISPID_BEFORENAVIGATE2) {
      VARIANT post;
      VariantInit(&post);
      vl::com::addBeforeNavigate2Args(args, object, u"http://h/", 0, c.frame ? u"f" : u"", post, u"");
    } else {
      vl::com::addDocumentCompleteArgs(args, object, u"http://h/");
    }
    const ULONG outside = browserRefs();  // the event's own arguments included
    std::vector<ULONG> seen;
    {
      WhenTheDialogIsReached probe(::GetDlgItem(dlg_->m_hWnd, IDC_EDIT_LOG), [&] { seen.push_back(browserRefs()); });
      ASSERT_EQ(invoke(c.event, args.params()), S_OK);
    }
    EXPECT_EQ(seen, c.tellsTheDialog ? std::vector<ULONG>{outside + 1} : std::vector<ULONG>{});
    EXPECT_EQ(browserRefs(), outside);
  }
}

// A browser that gives no IDispatch: nothing is the page itself, and no reference is released
// that the failed query did not give.
TEST_F(SinkTest, WithoutTheBrowsersIDispatchNothingIsTopLevelAndNothingIsReleased) {
  start({.offerDispatch = false});
  const ULONG outside = browserRefs();
  const std::string body = "a=1";
  double_()->navigatePage(u"http://top/", &body, u"X-A: 1\r\n");
  EXPECT_EQ(log(), record("http://top/", "a=1", "X-A: 1\r\n", ""));
  EXPECT_EQ(bytes(sink()->m_strLastURL), "");
  EXPECT_EQ(bytes(sink()->m_strLastPostData), "");
  EXPECT_TRUE(notifications().empty());  // its DocumentComplete is not the page's
  EXPECT_EQ(browserRefs(), outside);
}

// Destruction, in order: the subscription ends while the window is still held, the window is
// let go of, IWebBrowserApp is released, then IWebBrowser2, and COM is uninitialised last.
TEST_F(SinkTest, TheDestructorLetsGoInItsOrder) {
  vl::test::BrowserDoubleOptions options;
  options.keepJournal = true;
  options.probe = [this] {
    const bool attached = CWnd::FromHandlePermanent(double_()->hwnd()) != nullptr;
    return std::string(attached ? "window held" : "window let go") + (vl::com::isInitialized() ? ", COM" : ", no COM");
  };
  start(options);
  ASSERT_FALSE(comBeforeDialog_);  // the connection's own initialisation is the only one
  endDialog();

  const auto& journal = double_()->journal;
  auto from = std::find_if(journal.rbegin(), journal.rend(),
                           [](const std::string& e) { return e.rfind("Unadvise", 0) == 0; });
  ASSERT_NE(from, journal.rend()) << "never unsubscribed";
  EXPECT_EQ(std::vector<std::string>(from.base() - 1, journal.end()),
            (std::vector<std::string>{"Unadvise: window held, COM", "Release IWebBrowserApp: window let go, COM",
                                      "Release IWebBrowser2: window let go, COM"}));
  EXPECT_FALSE(vl::com::isInitialized());
  EXPECT_EQ(browser_->outsideRefs(), 0u);
}

}  // namespace
