#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "IEComCtrlSink.h"
#include "VellocApp.h"
#include "VellocDlg.h"
#include "browser_double.h"
#include "com/webbrowserevents.h"
#include "headless_fixture.h"
#include "recorded_notifications.h"

namespace {

using vl::test::BrowserDouble;
using vl::test::ScopedBrowserDouble;

std::string bytes(const CString& s) { return std::string(s.GetString(), (size_t)s.GetLength()); }

const std::string kSeparator = "=================================\r\n";

std::string record(const std::string& url, const std::string& post, const std::string& headers,
                   const std::string& target) {
  return " URL:" + url + "\r\n PostData:" + post + "\r\n Headers:" + headers + "\r\n TargerFrame:" + target +
         "\r\n" + kSeparator;
}

// The tracker dialog, created modeless over the browser double and subscribed to it, with
// the start page's navigation settled so that both counters are back at zero.
class SinkTest : public vl::test::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    ASSERT_EQ(AfxGetApp(), &theApp);  // the program's application object is linked in
    notifications().clear();
    browser_.emplace();
    dlg_ = new CVellocDlg;
    ASSERT_TRUE(dlg_->Create(IDD_VELLOC_DIALOG));
    ASSERT_NE(sink(), nullptr);
    ASSERT_NE(sink()->m_dwCookie, 0u);
    double_()->settle();
    ASSERT_EQ(sink()->m_nPendingNavigations, 0);
    ASSERT_EQ(sink()->m_nActiveDownloads, 0);
    notifications().clear();
  }
  void TearDown() override {
    if (dlg_ != nullptr) {
      dlg_->DestroyWindow();
      delete dlg_;
    }
    browser_.reset();
    HeadlessTest::TearDown();
  }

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

TEST_F(SinkTest, AFrameIsLoggedButIsNotTheLastNavigation) {
  double_()->navigatePage(u"http://top/", nullptr, u"X-A: 1\r\n");
  notifications().clear();
  double_()->beforeNavigate2(double_()->frame(0), u"http://frame/", nullptr, u"", u"f");
  EXPECT_EQ(sink()->m_nPendingNavigations, 1);
  EXPECT_EQ(bytes(sink()->m_strLastURL), "http://top/");
  EXPECT_EQ(bytes(sink()->m_strLastHeaders), "X-A: 1\r\n");
  double_()->documentComplete(double_()->frame(0), u"http://frame/");
  EXPECT_EQ(sink()->m_nPendingNavigations, 0);
  EXPECT_TRUE(notifications().empty());  // only the page's own completion is reported
  double_()->documentComplete(double_()->self(), u"http://top/");
  EXPECT_EQ(notifications(), (std::vector<Notification>{{Notification::DocumentComplete, "http://top/", "", ""}}));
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

TEST_F(SinkTest, ARefreshBeforeAnyNavigationReportsEmptyValues) {
  EXPECT_EQ(double_()->downloadBegin(), S_OK);
  EXPECT_TRUE(sink()->m_bRefreshing);
  EXPECT_EQ(sink()->m_nActiveDownloads, 1);
  EXPECT_EQ(notifications(), (std::vector<Notification>{{Notification::Refresh, "", "", ""}}));
}

TEST_F(SinkTest, DownloadBeginIsARefreshOnlyWithNoNavigationPending) {
  struct Case {
    LONG pending;
    bool refresh;
  } cases[] = {{0, true}, {-1, false}, {2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pending);
    notifications().clear();
    sink()->m_bRefreshing = FALSE;
    sink()->m_nActiveDownloads = 0;
    sink()->m_nPendingNavigations = c.pending;
    double_()->downloadBegin();
    EXPECT_EQ(sink()->m_bRefreshing != FALSE, c.refresh);
    EXPECT_EQ(notifications().size(), c.refresh ? 1u : 0u);
    EXPECT_EQ(sink()->m_nActiveDownloads, 1);
    EXPECT_EQ(sink()->m_nPendingNavigations, c.pending);
  }
}

TEST_F(SinkTest, DownloadEndEndsTheRefreshOnlyAtExactlyZero) {
  struct Case {
    LONG downloads;
    bool refreshing;
    bool reported;
    bool stillRefreshing;
  } cases[] = {
      {1, true, true, false},
      {2, true, false, true},
      {0, true, false, true},   // to -1: no end, the flag stays
      {1, false, false, false}, // reaching 0 without a refresh reports nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.downloads);
    notifications().clear();
    sink()->m_strLastURL = "http://last/";
    sink()->m_nActiveDownloads = c.downloads;
    sink()->m_bRefreshing = c.refreshing;
    double_()->downloadEnd();
    EXPECT_EQ(sink()->m_nActiveDownloads, c.downloads - 1);
    EXPECT_EQ(notifications().size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(notifications()[0], (Notification{Notification::DocumentComplete, "http://last/", "", ""}));
    }
    EXPECT_EQ(sink()->m_bRefreshing != FALSE, c.stillRefreshing);
  }
}

TEST_F(SinkTest, TwoDownloadBeginsNeedTwoDownloadEnds) {
  double_()->downloadBegin();
  double_()->downloadBegin();
  EXPECT_EQ(notifications().size(), 2u);
  EXPECT_EQ(sink()->m_nActiveDownloads, 2);
  double_()->downloadEnd();
  EXPECT_TRUE(sink()->m_bRefreshing);
  EXPECT_EQ(notifications().size(), 2u);
  double_()->downloadEnd();
  EXPECT_FALSE(sink()->m_bRefreshing);
  EXPECT_EQ(notifications().size(), 3u);
}

TEST_F(SinkTest, ATopLevelNavigationDuringARefreshIsLoggedButNotKept) {
  double_()->navigatePage(u"http://first/");
  double_()->downloadBegin();
  ASSERT_TRUE(sink()->m_bRefreshing);
  double_()->beforeNavigate2(double_()->self(), u"http://during/", nullptr);
  EXPECT_EQ(bytes(sink()->m_strLastURL), "http://first/");
  EXPECT_EQ(log().substr(0, 20), " URL:http://during/\r");
}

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

}  // namespace
