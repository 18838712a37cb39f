// Recording stand-ins for the dialog's two browser notifications, linked in place of the
// program's own (which do nothing), so the tests can see what the connection reports.
#include "recorded_notifications.h"

#include "VellocDlg.h"

std::vector<Notification>& notifications() {
  static std::vector<Notification> n;
  return n;
}

std::function<void()>& notificationProbe() {
  static std::function<void()> probe;
  return probe;
}

static std::string bytes(const CString& s) { return std::string(s.GetString(), (size_t)s.GetLength()); }

void CVellocDlg::OnBrowserRefresh(CString url, CString postData, CString headers) {
  if (notificationProbe()) notificationProbe()();
  notifications().push_back({Notification::Refresh, bytes(url), bytes(postData), bytes(headers)});
}

void CVellocDlg::OnBrowserDocumentComplete(CString url) {
  if (notificationProbe()) notificationProbe()();
  notifications().push_back({Notification::DocumentComplete, bytes(url), "", ""});
}
