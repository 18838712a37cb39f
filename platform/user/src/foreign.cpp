// Windows of other processes, reached through their providers.
#include "state.h"

namespace vl::user {

LRESULT ForeignWindowProvider::sendMessage(UINT, WPARAM, LPARAM) { return 0; }
bool ForeignWindowProvider::isVisible() { return true; }
std::string ForeignWindowProvider::text() { return {}; }
bool ForeignWindowProvider::moveWindow(const RECT&) { return false; }

HWND createForeignWindow(std::shared_ptr<ForeignWindowProvider> provider) {
  if (!provider) return nullptr;
  auto& s = detail::state();
  auto w = std::make_unique<detail::Window>();
  w->hwnd = detail::newHandle();
  w->foreign = true;
  w->provider = std::move(provider);
  HWND h = w->hwnd;
  s.windows.emplace(h, std::move(w));
  return h;
}

void forgetForeignWindow(HWND hwnd) {
  detail::Window* w = detail::find(hwnd);
  if (!w || !w->foreign) return;
  w->foreignGone = true;
  w->provider.reset();
}

bool isForeignWindow(HWND hwnd) {
  detail::Window* w = detail::find(hwnd);
  return w && w->foreign;
}

}  // namespace vl::user
