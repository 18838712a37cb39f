/*
 * Drives the window system's loop without a display. Each wait() first runs scripted actions that
 * are due and polls the descriptors, then moves the virtual clock, or sleeps on the real one,
 * until the nearest deadline or action. Window notifications are appended to an event log. An
 * opened message box is recorded and its answer scheduled as one more action, so the button press
 * comes from a wait() and not from inside the notification.
 */
#include "ui/headless.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "user/input.h"

namespace vl::ui {

namespace {

std::vector<int> pollFds(std::span<const int> fds, int timeoutMs) {
  std::vector<pollfd> pfds;
  for (int fd : fds) pfds.push_back(pollfd{fd, POLLIN, 0});
  std::vector<int> ready;
  // With no descriptors but a nonzero timeout the poll below still runs, as a plain sleep;
  // real-clock waits depend on that.
  if (pfds.empty() && timeoutMs == 0) return ready;
  for (;;) {
    int n = ::poll(pfds.data(), pfds.size(), timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    // Hangups and errors count as ready too, so the loop hears of a closed descriptor instead of
    // waiting on it.
    if (n > 0)
      for (const pollfd& p : pfds)
        if (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ready.push_back(p.fd);
    return ready;
  }
}

}  // namespace

HeadlessBackend::HeadlessBackend(ClockMode mode) : mode_(mode) {}
HeadlessBackend::~HeadlessBackend() = default;

vl::user::Clock& HeadlessBackend::clock() {
  if (mode_ == ClockMode::Virtual) return virtual_;
  return vl::user::steadyClock();
}

Millis HeadlessBackend::now() const {
  return mode_ == ClockMode::Virtual ? virtual_.now() : vl::user::steadyClock().now();
}

void HeadlessBackend::at(Millis when, std::function<void()> action) {
  if (!action) return;
  actions_.push_back(Action{when, ++actionOrder_, std::move(action)});
}

void HeadlessBackend::after(Millis delay, std::function<void()> action) { at(now() + delay, std::move(action)); }

std::optional<Millis> HeadlessBackend::nextActionTime() const {
  std::optional<Millis> t;
  for (const Action& a : actions_)
    if (!t || a.when < *t) t = a.when;
  return t;
}

bool HeadlessBackend::runDueActions() {
  bool ran = false;
  for (;;) {
    // The clock is read again each round because an action may advance it, and an action that
    // schedules another for the current time gets it run in this same call.
    Millis t = now();
    auto best = actions_.end();
    for (auto it = actions_.begin(); it != actions_.end(); ++it) {
      if (it->when > t) continue;
      // Earliest time wins, then the lower order number: actions added as A at 50, B at 20, C at
      // 50 run B, A, C.
      if (best == actions_.end() || it->when < best->when || (it->when == best->when && it->order < best->order))
        best = it;
    }
    if (best == actions_.end()) return ran;
    // Taken off the list before it runs: an action may schedule others or wait itself.
    std::function<void()> run = std::move(best->run);
    actions_.erase(best);
    ran = true;
    run();
  }
}

void HeadlessBackend::stall() {
  if (stallHandler_) {
    stallHandler_();
    return;
  }
  std::fprintf(stderr,
               "headless backend: the loop waits for something that cannot come (no timer, no "
               "scheduled input, no readable fd)\nwindow tree:\n%s",
               vl::user::dumpWindowTree().c_str());
  for (HWND box : openMessageBoxes()) {
    for (const auto& r : boxes_)
      if (r.hwnd == box && r.open) std::fprintf(stderr, "open message box: \"%s\"\n", r.text.c_str());
  }
  std::abort();
}

void HeadlessBackend::setStallHandler(std::function<void()> handler) { stallHandler_ = std::move(handler); }

std::vector<int> HeadlessBackend::wait(std::optional<Millis> deadline, std::span<const int> fds) {
  // Once an action has run, return without sleeping, since it may have changed what the loop is
  // waiting for.
  if (runDueActions()) return pollFds(fds, 0);
  std::vector<int> ready = pollFds(fds, 0);
  if (!ready.empty()) return ready;
  if (deadline && *deadline <= now()) return ready;

  std::optional<Millis> next = nextActionTime();
  // The earlier of the two wins: deadline 100 and action 40 give 40. It stays empty only when
  // there is neither, which is what the stall checks below test.
  if (deadline && (!next || *deadline < *next)) next = deadline;

  if (mode_ == ClockMode::Virtual) {
    if (next) {
      // From time 0 with deadline 100 and an action at 40, the clock stops at 40 and the action
      // runs; the deadline is left to a later wait.
      virtual_.advanceTo(*next);
      runDueActions();
      return pollFds(fds, 0);
    }
    if (!fds.empty()) {
      // With nothing to jump to, virtual time stands still while the descriptors get real time to
      // become readable.
      ready = pollFds(fds, static_cast<int>(std::min<long long>(stallTimeout_.count(), INT_MAX)));
      if (!ready.empty()) return ready;
    }
    stall();
    return {};
  }

  // Real time.
  int timeout;
  if (next) {
    long long left = (*next - now()).count();
    // The clock may have passed the target since the check above; a negative timeout would make
    // poll block without limit.
    timeout = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
  } else if (!fds.empty()) {
    timeout = static_cast<int>(std::min<long long>(stallTimeout_.count(), INT_MAX));
  } else {
    stall();
    return {};
  }
  ready = pollFds(fds, timeout);
  // An empty result is a stall only when no deadline or action bounded the wait; otherwise it just
  // means that time was reached.
  if (ready.empty() && !next && !fds.empty()) {
    stall();
    return {};
  }
  runDueActions();
  return ready;
}

void HeadlessBackend::windowCreated(HWND hwnd) { events_.push_back(Event{Event::Kind::Created, hwnd, 0, nullptr}); }

void HeadlessBackend::windowDestroyed(HWND hwnd) {
  events_.push_back(Event{Event::Kind::Destroyed, hwnd, 0, nullptr});
}

void HeadlessBackend::windowChanged(HWND hwnd, unsigned changes) {
  events_.push_back(Event{Event::Kind::Changed, hwnd, changes, nullptr});
}

void HeadlessBackend::focusChanged(HWND oldFocus, HWND newFocus) {
  events_.push_back(Event{Event::Kind::Focus, newFocus, 0, oldFocus});
}

void HeadlessBackend::activeChanged(HWND oldActive, HWND newActive) {
  events_.push_back(Event{Event::Kind::Active, newActive, 0, oldActive});
}

void HeadlessBackend::cursorChanged(HCURSOR) { events_.push_back(Event{Event::Kind::Cursor, nullptr, 0, nullptr}); }

void HeadlessBackend::setMessageBoxResponder(MessageBoxResponder responder) { responder_ = std::move(responder); }

std::vector<HWND> HeadlessBackend::openMessageBoxes() const {
  std::vector<HWND> open;
  for (const auto& r : boxes_)
    if (r.open) open.push_back(r.hwnd);
  return open;
}

void HeadlessBackend::messageBoxOpened(HWND box, const vl::user::MessageBoxInfo& info) {
  events_.push_back(Event{Event::Kind::MessageBoxOpened, box, 0, nullptr});
  MessageBoxRecord r;
  r.hwnd = box;
  r.owner = info.owner;
  r.text = info.text;
  r.caption = info.caption;
  r.type = info.type;
  r.openedAt = now();
  r.ownerDisabled = info.owner && !IsWindowEnabled(info.owner);
  for (HWND c : vl::user::childWindows(box)) {
    auto st = vl::user::windowState(c);
    if (st && st->controlIcon) r.icon = vl::user::standardIconName(st->controlIcon);
  }
  // Stored before the responder is asked, so that openMessageBoxes() already lists the box while
  // it decides.
  boxes_.push_back(r);
  MessageBoxAnswer answer = responder_ ? responder_(boxes_.back()) : MessageBoxAnswer{};
  if (answer.answer) {
    int button = answer.button;
    // Even a zero delay goes through the action queue. The handle is looked up again when the
    // action runs, so a box closed in the meantime is left alone.
    after(answer.delay, [this, box, button] { answerMessageBox(box, button); });
  }
}

void HeadlessBackend::messageBoxClosed(HWND box, int result) {
  events_.push_back(Event{Event::Kind::MessageBoxClosed, box, 0, nullptr});
  for (auto& r : boxes_)
    if (r.hwnd == box && r.open) {
      r.open = false;
      r.result = result;
      r.closedAt = now();
    }
}

bool HeadlessBackend::answerMessageBox(HWND box, int button) {
  bool open = false;
  for (const auto& r : boxes_)
    if (r.hwnd == box && r.open) open = true;
  if (!open || !IsWindow(box)) return false;
  HWND b = GetDlgItem(box, button);
  // A disabled or hidden button takes the posted path as well, with its handle in lParam; a
  // missing one leaves lParam 0.
  if (b && IsWindowEnabled(b) && IsWindowVisible(b)) {
    vl::user::input::click(b);
  } else {
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(b));
  }
  return true;
}

void HeadlessBackend::setPopupMenuResponder(std::function<UINT(HMENU, HWND)> responder) {
  menuResponder_ = std::move(responder);
}

UINT HeadlessBackend::trackPopupMenu(HMENU menu, UINT, POINT, HWND owner) {
  events_.push_back(Event{Event::Kind::Menu, owner, 0, nullptr});
  menus_.push_back(menu);
  return menuResponder_ ? menuResponder_(menu, owner) : 0;
}

std::shared_ptr<HeadlessBackend> installHeadless(HeadlessBackend::ClockMode mode) {
  vl::user::resetWindowSystem();
  auto backend = std::make_shared<HeadlessBackend>(mode);
  vl::user::setBackend(backend);
  return backend;
}

HeadlessSession::HeadlessSession(HeadlessBackend::ClockMode mode) : backend_(installHeadless(mode)) {}

HeadlessSession::~HeadlessSession() {
  // backend_ is still held during the reset, so the backend outlives any notification the reset
  // sends it.
  vl::user::resetWindowSystem();
  vl::user::setBackend(nullptr);
}

bool HeadlessSession::runUntil(const std::function<bool()>& pred, Millis limit) {
  // The limit counts from the current time: at 500, a limit of 1000 ends the run at 1500.
  return vl::user::runUntil(pred, backend_->now() + limit);
}

void HeadlessSession::runFor(Millis d) {
  // The predicate never holds, so only the deadline ends the run.
  vl::user::runUntil([] { return false; }, backend_->now() + d);
}

}  // namespace vl::ui
