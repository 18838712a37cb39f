// Windows of other processes (the browser's top-level window), reached through a provider.
#pragma once

#include <memory>
#include <string>

#include "user/winuser.h"

namespace vl::user {

class ForeignWindowProvider {
 public:
  virtual ~ForeignWindowProvider() = default;
  // False once the window has gone; the handle then stops being a window for good.
  virtual bool exists() = 0;
  // The window's rectangle in screen coordinates.
  virtual RECT windowRect() = 0;
  // ShowWindow: returns whether the window was visible before.
  virtual bool show(int nCmdShow) = 0;
  virtual bool enableScrollBar(UINT wSBflags, UINT wArrows) = 0;
  // PostMessage to the window (the program posts WM_LBUTTONDOWN/UP, client coordinates).
  virtual void postMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // SendMessage to the window; unknown messages give 0.
  virtual LRESULT sendMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual bool isVisible();
  // The window's title as CP949 bytes.
  virtual std::string text();
  // MoveWindow/SetWindowPos; returns false when the window cannot be moved.
  virtual bool moveWindow(const RECT& screenRect);
};

// A new handle for the provider's window. Handles are never reused.
HWND createForeignWindow(std::shared_ptr<ForeignWindowProvider> provider);
// Marks the handle as no longer a window and lets go of the provider.
void forgetForeignWindow(HWND hwnd);
bool isForeignWindow(HWND hwnd);

}  // namespace vl::user
