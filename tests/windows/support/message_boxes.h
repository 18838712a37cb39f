// The modal windows that open on the test's thread (message boxes, the About box), seen as they
// are activated and answered from there, since their own loops hold the thread until they end.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/wintypes.h"

namespace vl::wintest {

// Calls `onOpen` once for each visible dialog-class window ("#32770") of this thread that opens
// while the object lives. It looks every 50 ms from a thread timer, which the modal loops of
// message boxes and dialogs dispatch too: whether the window manager lets a new window become
// active (with other programs on the display) makes no difference.
class ModalWatch {
 public:
  explicit ModalWatch(std::function<void(HWND)> onOpen);
  ~ModalWatch();
  ModalWatch(const ModalWatch&) = delete;
  ModalWatch& operator=(const ModalWatch&) = delete;

 private:
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD);
  static BOOL CALLBACK visit(HWND hWnd, LPARAM self);
  static BOOL CALLBACK remember(HWND hWnd, LPARAM self);
  UINT_PTR timer_;
  std::function<void(HWND)> onOpen_;
  std::set<HWND> seen_;
  ModalWatch* outer_;
};

struct MessageBoxSeen {
  std::string text;     // ANSI bytes, as the program passed them
  std::wstring wide;    // as the box shows them
  std::string caption;
  LONG style = 0;       // the box window's style
  HWND owner = nullptr;
  bool ownerEnabled = false;
};

// Records every message box and answers it with OK; other dialogs are left alone (or handed to
// `other`).
class MessageBoxes {
 public:
  explicit MessageBoxes(std::function<void(HWND)> other = {});
  std::vector<MessageBoxSeen> seen;

 private:
  ModalWatch watch_;
};

// The text of a window, ANSI and wide.
std::string windowText(HWND hWnd);
std::wstring windowTextW(HWND hWnd);

// Runs the thread's messages for `ms` milliseconds, or until `done` is true.
void pumpFor(DWORD ms, const std::function<bool()>& done = {});

}  // namespace vl::wintest
