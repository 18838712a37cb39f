// The browser connection's cases that ask of the browser double no more than its events, the
// same on every platform: included, in its anonymous namespace, by each platform's sink test
// (tests/program_sink on Linux, tests/windows) after it has defined
// - the SinkTest fixture: sink(), double_() (navigatePage, beforeNavigate2, documentComplete,
//   downloadBegin, downloadEnd, frame(n), self()) and notifications();
// - DOUBLE_TEXT(s), a string literal as that double takes text (u"" on Linux, L"" on Windows);
// and brought the recorded notifications and bytes() into scope.
#pragma once

TEST_F(SinkTest, AFrameIsLoggedButIsNotTheLastNavigation) {
  double_()->navigatePage(DOUBLE_TEXT("http://top/"), {}, DOUBLE_TEXT("X-A: 1\r\n"));
  notifications().clear();
  double_()->beforeNavigate2(double_()->frame(0), DOUBLE_TEXT("http://frame/"), {}, DOUBLE_TEXT(""), DOUBLE_TEXT("f"));
  EXPECT_EQ(sink()->m_nPendingNavigations, 1);
  EXPECT_EQ(bytes(sink()->m_strLastURL), "http://top/");
  EXPECT_EQ(bytes(sink()->m_strLastHeaders), "X-A: 1\r\n");
  double_()->documentComplete(double_()->frame(0), DOUBLE_TEXT("http://frame/"));
  EXPECT_EQ(sink()->m_nPendingNavigations, 0);
  EXPECT_TRUE(notifications().empty());  // only the page's own completion is reported
  double_()->documentComplete(double_()->self(), DOUBLE_TEXT("http://top/"));
  EXPECT_EQ(notifications(), (std::vector<Notification>{{Notification::DocumentComplete, "http://top/", "", ""}}));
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
      {0, true, false, true},    // to -1: no end, the flag stays
      {1, false, false, false},  // reaching 0 without a refresh reports nothing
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
  double_()->navigatePage(DOUBLE_TEXT("http://first/"));
  double_()->downloadBegin();
  ASSERT_TRUE(sink()->m_bRefreshing);
  double_()->beforeNavigate2(double_()->self(), DOUBLE_TEXT("http://during/"), {});
  EXPECT_EQ(bytes(sink()->m_strLastURL), "http://first/");
  EXPECT_EQ(log().substr(0, 20), " URL:http://during/\r");
}
