#include "recorded_notifications.h"

#include "VellocDlg.h"
#include "cstring_bytes.h"

namespace vl::test {

std::vector<Notification>& notifications() {
  static std::vector<Notification> n;
  return n;
}

std::function<void()>& notificationProbe() {
  static std::function<void()> probe;
  return probe;
}

namespace {

void recorded(Notification n) {
  if (notificationProbe()) notificationProbe()();
  n.at = std::chrono::steady_clock::now();
  notifications().push_back(std::move(n));
}

}  // namespace
}  // namespace vl::test

void CVellocDlg::OnBrowserRefresh(CString url, CString postData, CString headers) {
  using vl::test::bytes;
  vl::test::recorded({vl::test::Notification::Refresh, bytes(url), bytes(postData), bytes(headers)});
}

void CVellocDlg::OnBrowserDocumentComplete(CString url) {
  vl::test::recorded({vl::test::Notification::DocumentComplete, vl::test::bytes(url), "", ""});
}
