// The program against a real Chromium: what the user does in the browser, and the exact records
// the tracker dialog writes for it, with the browser connection's counts back at rest after.
#include <gmock/gmock.h>

#include "IEComCtrlSink.h"
#include "VellocDlg.h"
#include "program_fixture.h"

namespace vl::test {
namespace {

using namespace std::chrono_literals;

std::string bytes(const CString& s) { return std::string(s.GetString(), (size_t)s.GetLength()); }

TEST_F(ProgramBrowserTest, StartPageCompletesWithoutARecord) {
  startAndLoadStartPage();
  if (HasFatalFailure()) return;
  EXPECT_EQ(run_.log(), "");
  EXPECT_EQ(notifications(), std::vector<Notification>{documentComplete(startPageUrl())});
  expectBalanced();
  EXPECT_EQ(bytes(run_.sink()->m_strLastURL), "");
}

}  // namespace
}  // namespace vl::test
