// Sees the messages a window's procedure receives, for a scope: the spy's procedure is put in
// front of the window's own and hands every message on to it unchanged.
#pragma once

#include <functional>

#include "user/winuser.h"

namespace vl::test {

class MessageSpy {
 public:
  using Seen = std::function<void(UINT msg, WPARAM wParam, LPARAM lParam)>;

  // `seen` runs before the window's own procedure for each message. One spy per window.
  MessageSpy(HWND hwnd, Seen seen);
  // Puts the window's own procedure back, unless the window is gone or has been given another.
  ~MessageSpy();
  MessageSpy(const MessageSpy&) = delete;
  MessageSpy& operator=(const MessageSpy&) = delete;

 private:
  static LRESULT CALLBACK spyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  HWND hwnd_;
  Seen seen_;
  WNDPROC previous_ = nullptr;
};

}  // namespace vl::test
