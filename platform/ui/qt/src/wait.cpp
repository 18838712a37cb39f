// The loop's one wait: Qt's events, the window system's watched fds and its deadline together.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "qt_backend_impl.h"

namespace vl::ui::qt {
namespace {

std::vector<int> readable(std::span<const int> fds) {
  std::vector<pollfd> p;
  p.reserve(fds.size());
  for (int fd : fds) p.push_back(pollfd{fd, POLLIN, 0});
  std::vector<int> ready;
  if (p.empty()) return ready;
  int n;
  do n = ::poll(p.data(), p.size(), 0);
  while (n < 0 && errno == EINTR);
  if (n > 0)
    for (const pollfd& e : p)
      if (e.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ready.push_back(e.fd);
  return ready;
}

}  // namespace

void QtBackend::syncNotifiers(std::span<const int> fds) {
  for (auto it = notifiers_.begin(); it != notifiers_.end();) {
    if (std::find(fds.begin(), fds.end(), it->first) == fds.end()) {
      delete it->second;
      it = notifiers_.erase(it);
    } else {
      ++it;
    }
  }
  for (int fd : fds) {
    auto it = notifiers_.find(fd);
    if (it == notifiers_.end()) {
      auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, this);
      connect(n, &QSocketNotifier::activated, this, [this, n] {
        // Level-triggered: quiet until the next wait, when the window system has read.
        n->setEnabled(false);
        woken_ = true;
      });
      notifiers_[fd] = n;
    } else {
      it->second->setEnabled(true);
    }
  }
}

std::vector<int> QtBackend::wait(std::optional<vl::user::Millis> deadline, std::span<const int> fds) {
  applyPending();
  syncNotifiers(fds);
  woken_ = false;
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    lastTurn_.start();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const bool delivered = deliverInput();
    std::vector<int> ready = readable(fds);
    if (delivered || !ready.empty() || woken_) return ready;
    if (deadline) {
      const auto left = (*deadline - clock().now()).count();
      if (left <= 0) return ready;
      deadlineTimer_->start(static_cast<int>(std::min<long long>(left, 24LL * 3600 * 1000)));
    }
    applyPending();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    lastTurn_.start();
    deadlineTimer_->stop();
  }
}

}  // namespace vl::ui::qt
