#include "message_spy.h"

#include <unordered_map>

namespace vl::test {
namespace {

std::unordered_map<HWND, MessageSpy*>& spies() {
  static std::unordered_map<HWND, MessageSpy*> map;
  return map;
}

}  // namespace

MessageSpy::MessageSpy(HWND hwnd, Seen seen) : hwnd_(hwnd), seen_(std::move(seen)) {
  spies()[hwnd_] = this;
  previous_ = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&spyProc)));
}

MessageSpy::~MessageSpy() {
  spies().erase(hwnd_);
  if (::IsWindow(hwnd_) && ::GetWindowLongPtrA(hwnd_, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&spyProc))
    ::SetWindowLongPtrA(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
}

LRESULT CALLBACK MessageSpy::spyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto it = spies().find(hwnd);
  if (it == spies().end()) return ::DefWindowProcA(hwnd, msg, wParam, lParam);
  MessageSpy* spy = it->second;
  const WNDPROC previous = spy->previous_;
  if (spy->seen_) spy->seen_(msg, wParam, lParam);
  return ::CallWindowProcA(previous, hwnd, msg, wParam, lParam);
}

}  // namespace vl::test
