#include "recorded_notifications.h"

#include "VellocDlg.h"

namespace vl::test {

std::vector<Notification>& notifications() {
  static std::vector<Notification> n;
  return n;
}

std::string bytes(const CString& s) { return std::string(s.GetString(), (size_t)s.GetLength()); }

}  // namespace vl::test

using vl::test::bytes;

void CVellocDlg::OnBrowserRefresh(CString url, CString postData, CString headers) {
  vl::test::notifications().push_back({vl::test::Notification::Refresh, bytes(url), bytes(postData), bytes(headers),
                                       std::chrono::steady_clock::now()});
}

void CVellocDlg::OnBrowserDocumentComplete(CString url) {
  vl::test::notifications().push_back(
      {vl::test::Notification::DocumentComplete, bytes(url), "", "", std::chrono::steady_clock::now()});
}
