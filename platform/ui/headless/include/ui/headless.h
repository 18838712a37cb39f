// The headless presentation backend: nothing is drawn. It gives tests a virtual clock that
// jumps to the next deadline when nothing else is pending, input scripted at virtual times,
// message boxes recorded and answered by a responder, and a log of what the window system
// reported. The window tree itself is read through user/inspect.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "user/backend.h"
#include "user/inspect.h"
#include "user/loop.h"

namespace vl::ui {

using vl::user::Millis;

class VirtualClock final : public vl::user::Clock {
 public:
  Millis now() const override { return now_; }
  // Time only moves forward.
  void advanceTo(Millis t) {
    if (t > now_) now_ = t;
  }
  void advance(Millis d) { advanceTo(now_ + d); }

 private:
  Millis now_{0};
};

struct MessageBoxRecord {
  HWND hwnd = nullptr;
  HWND owner = nullptr;
  std::string text;     // CP949 bytes as given
  std::string caption;  // as shown ("Error" when none was given)
  UINT type = 0;        // MB_* flags as given
  std::string icon;     // the standard icon shown: "exclamation", "hand", ...; empty for none
  bool ownerDisabled = false;  // the owner was disabled while the box was open
  Millis openedAt{0};
  bool open = true;
  int result = 0;
  Millis closedAt{0};
};

// How a responder answers a box: press `button` after `delay` on the loop's clock, or leave
// the box open for the test (`answer = false`).
struct MessageBoxAnswer {
  int button = IDOK;
  Millis delay{0};
  bool answer = true;
};
using MessageBoxResponder = std::function<MessageBoxAnswer(const MessageBoxRecord&)>;

class HeadlessBackend : public vl::user::Backend {
 public:
  enum class ClockMode { Virtual, Real };

  struct Event {
    enum class Kind { Created, Destroyed, Changed, Focus, Active, Cursor, MessageBoxOpened, MessageBoxClosed, Menu };
    Kind kind;
    HWND hwnd;        // the window (Focus, Active: the new one)
    unsigned changes; // Changed: vl::user::Change bits
    HWND other;       // Focus, Active: the old one
  };

  explicit HeadlessBackend(ClockMode mode = ClockMode::Virtual);
  ~HeadlessBackend() override;

  ClockMode clockMode() const { return mode_; }
  VirtualClock& virtualClock() { return virtual_; }
  Millis now() const;

  // Runs action on the loop's thread once the loop's clock has reached `when`, from the loop's
  // wait (so while some loop, possibly a nested modal one, waits). Actions run in time order,
  // ties in the order scheduled. With the virtual clock an action is also a deadline the
  // clock jumps to.
  void at(Millis when, std::function<void()> action);
  void after(Millis delay, std::function<void()> action);
  std::size_t pendingActions() const { return actions_.size(); }

  // Message boxes: every box is recorded; the responder (default: OK at once) answers it.
  void setMessageBoxResponder(MessageBoxResponder responder);
  const std::vector<MessageBoxRecord>& messageBoxes() const { return boxes_; }
  std::vector<HWND> openMessageBoxes() const;
  // Presses the box's button (a click on it), or sends the box WM_COMMAND with that id when
  // it has no such button (IDCANCEL on an OK box answers OK). False when the box is not open.
  bool answerMessageBox(HWND box, int button);

  // Popup and system menus: the responder returns the command picked (0: dismissed).
  void setPopupMenuResponder(std::function<UINT(HMENU menu, HWND owner)> responder);
  const std::vector<HMENU>& trackedMenus() const { return menus_; }

  std::string clipboardText() const { return clipboard_; }
  void setScreenSize(SIZE size) { screen_ = size; }

  // When the loop would wait for something that can never come (no timer, no scheduled
  // action; with watched fds, none readable within the stall timeout of real time), the
  // stall handler runs and the wait returns; the default handler prints the window tree and
  // the open message boxes and aborts, so that a test that would hang fails at once.
  void setStallHandler(std::function<void()> handler);
  void setStallTimeout(std::chrono::milliseconds realTime) { stallTimeout_ = realTime; }

  const std::vector<Event>& events() const { return events_; }
  void clearEvents() { events_.clear(); }

  // Backend.
  vl::user::Clock& clock() override;
  std::vector<int> wait(std::optional<Millis> deadline, std::span<const int> fds) override;
  void windowCreated(HWND hwnd) override;
  void windowDestroyed(HWND hwnd) override;
  void windowChanged(HWND hwnd, unsigned changes) override;
  void focusChanged(HWND oldFocus, HWND newFocus) override;
  void activeChanged(HWND oldActive, HWND newActive) override;
  void cursorChanged(HCURSOR cursor) override;
  void messageBoxOpened(HWND box, const vl::user::MessageBoxInfo& info) override;
  void messageBoxClosed(HWND box, int result) override;
  UINT trackPopupMenu(HMENU menu, UINT flags, POINT screenPt, HWND owner) override;
  SIZE screenSize() override { return screen_; }
  void setClipboardText(std::string_view text) override { clipboard_.assign(text); }

 private:
  struct Action {
    Millis when;
    std::uint64_t order;
    std::function<void()> run;
  };
  bool runDueActions();
  std::optional<Millis> nextActionTime() const;
  void stall();

  ClockMode mode_;
  VirtualClock virtual_;
  std::vector<Action> actions_;
  std::uint64_t actionOrder_ = 0;
  MessageBoxResponder responder_;
  std::vector<MessageBoxRecord> boxes_;
  std::function<UINT(HMENU, HWND)> menuResponder_;
  std::vector<HMENU> menus_;
  std::string clipboard_;
  SIZE screen_{1920, 1080};
  std::function<void()> stallHandler_;
  std::chrono::milliseconds stallTimeout_{10000};
  std::vector<Event> events_;
};

// A fresh window system (vl::user::resetWindowSystem) with a new headless backend installed.
std::shared_ptr<HeadlessBackend> installHeadless(HeadlessBackend::ClockMode mode = HeadlessBackend::ClockMode::Virtual);

// For tests: installs a headless backend on construction, and on destruction resets the
// window system and goes back to the plain backend.
class HeadlessSession {
 public:
  explicit HeadlessSession(HeadlessBackend::ClockMode mode = HeadlessBackend::ClockMode::Virtual);
  ~HeadlessSession();
  HeadlessSession(const HeadlessSession&) = delete;
  HeadlessSession& operator=(const HeadlessSession&) = delete;

  HeadlessBackend& backend() { return *backend_; }
  HeadlessBackend* operator->() { return backend_.get(); }

  // Runs the loop (dispatching, timers, fds, scripted actions) until `pred` holds or the
  // loop's clock has advanced by `limit`; returns pred().
  bool runUntil(const std::function<bool()>& pred, Millis limit = Millis(60000));
  // Runs the loop for `d` of the loop's clock.
  void runFor(Millis d);

 private:
  std::shared_ptr<HeadlessBackend> backend_;
};

}  // namespace vl::ui
