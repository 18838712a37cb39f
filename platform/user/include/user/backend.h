// The presentation backend: what draws the window system's windows (Qt) or stands in for
// drawing (headless). The window system is the single source of truth; a backend mirrors its
// state (read through inspect.h) when told of changes, and turns the user's input back into
// window messages through input.h.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "user/loop.h"
#include "user/winuser.h"

namespace vl::user {

// What changed on a window, for Backend::windowChanged.
enum Change : unsigned {
  kChangeText = 1u << 0,
  kChangeStyle = 1u << 1,       // style or extended style (includes WS_VISIBLE/WS_DISABLED)
  kChangeRect = 1u << 2,        // window rectangle (position or size)
  kChangeVisible = 1u << 3,
  kChangeEnabled = 1u << 4,
  kChangeIcon = 1u << 5,        // WM_SETICON, STM_SETICON
  kChangeZOrder = 1u << 6,      // order among siblings or topmost state
  kChangeParent = 1u << 7,
  kChangeControl = 1u << 8,     // control state: edit selection, button pushed/default/check
  kChangeMenu = 1u << 9,        // system menu or menu bar
  kChangeScrollBars = 1u << 10,
  kChangeShowState = 1u << 11,  // minimised, maximised, restored
  kChangeInvalidated = 1u << 12,
  kChangeCaret = 1u << 13,      // EDIT: bring the caret into view (a key moved it, typing, EM_SCROLLCARET)
};

// How a window's text changed, in bytes: `removed` bytes at `offset` gave way to `inserted`
// bytes. A whole new text is {0, old length, new length}; the log's way of adding a record is
// {0, 0, the record's length}.
struct TextChange {
  std::size_t offset = 0;
  std::size_t removed = 0;
  std::size_t inserted = 0;
};

struct MessageBoxInfo {
  HWND owner = nullptr;
  std::string text;     // CP949 bytes, as given
  std::string caption;  // CP949 bytes; "Error" when none was given
  UINT type = 0;        // the MB_* flags as given
};

class Backend {
 public:
  virtual ~Backend() = default;

  // The loop's clock. Default: the monotonic system clock.
  virtual Clock& clock();

  // The loop's one wait. Blocks until `deadline` (on clock()) has passed, one of `fds` is
  // readable, or the backend has delivered input (window messages or state changes);
  // returns the readable fds. A deadline at or before now asks for the backend's pending
  // events and the fds' readiness without blocking (the loop does that before it takes
  // paints and timers). With no deadline and no fds it waits for input alone.
  // Default: poll(2) on the fds against the system clock.
  virtual std::vector<int> wait(std::optional<Millis> deadline, std::span<const int> fds);

  // A window (own, not foreign) came into being: called once its handle and initial state
  // (class, style, text, rectangle, parent, owner) are set, before WM_NCCREATE, so a parent
  // is always announced before its children.
  virtual void windowCreated(HWND hwnd);
  // Called at WM_NCDESTROY (children before their parent); the handle is still readable.
  virtual void windowDestroyed(HWND hwnd);
  virtual void windowChanged(HWND hwnd, unsigned changes);
  // The window's text has changed as `change` says; the window system holds the new text
  // already (windowTextView). Called for every change, so a mirror that follows the changes
  // one by one never has to compare texts. Default: windowChanged(hwnd, kChangeText).
  virtual void textChanged(HWND hwnd, const TextChange& change);
  virtual void focusChanged(HWND oldFocus, HWND newFocus);
  virtual void activeChanged(HWND oldActive, HWND newActive);
  virtual void cursorChanged(HCURSOR cursor);
  virtual void captureChanged(HWND capture);

  // A message box's dialog exists and is about to run its modal loop; its controls are in
  // the window tree (static 0xFFFF holds the text, the buttons carry IDOK, IDCANCEL...).
  virtual void messageBoxOpened(HWND box, const MessageBoxInfo& info);
  virtual void messageBoxClosed(HWND box, int result);

  // A popup menu is tracked (TrackPopupMenu, the system menu from the keyboard). Returns the
  // chosen command id, or 0 when the menu was dismissed. Default: dismissed.
  virtual UINT trackPopupMenu(HMENU menu, UINT flags, POINT screenPt, HWND owner);

  // Size of the primary screen in pixels. Default 1920 x 1080.
  virtual SIZE screenSize();

  // The edit control's WM_COPY: the selected bytes (CP949).
  virtual void setClipboardText(std::string_view ansiText);
};

// Installs the backend the loop waits in and the window system reports to. Without one the
// window system uses a plain Backend (nothing drawn, system clock, poll).
void setBackend(std::shared_ptr<Backend> backend);
Backend& backend();

// Destroys every window, timer, hook, watched fd, registered application class and posted
// message, so that the next test starts from an empty desktop. System classes stay.
void resetWindowSystem();

}  // namespace vl::user
