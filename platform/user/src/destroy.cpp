// DestroyWindow: owned windows first, WM_DESTROY down the tree, then each window freed bottom up.
#include <algorithm>

#include "state.h"

using namespace vl::user::detail;

namespace {

void sendDestroyTree(HWND hwnd) {
  send(hwnd, WM_DESTROY, 0, 0);
  Window* w = own(hwnd);
  if (!w) return;
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) {
    Window* cw = own(c);
    if (!cw || cw->destroying) continue;
    cw->destroying = true;
    sendDestroyTree(c);
  }
}

void freeTree(HWND hwnd) {
  Window* w = own(hwnd);
  if (!w) return;
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) freeTree(c);
  w = own(hwnd);
  if (!w) return;
  auto& s = state();
  killTimersOf(hwnd);
  if (s.focus == hwnd) s.focus = nullptr;
  if (s.capture == hwnd) s.capture = nullptr;
  if (s.hover == hwnd) s.hover = nullptr;
  if (s.active == hwnd) s.active = nullptr;
  send(hwnd, WM_NCDESTROY, 0, 0);
  w = own(hwnd);
  if (!w) return;
  backendRef().windowDestroyed(hwnd);
  destroySystemMenu(hwnd);
  if (w->menu && IsMenu(w->menu)) DestroyMenu(w->menu);
  // Drop the window's posted messages.
  std::erase_if(s.queue, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
  removeFromZOrder(hwnd);
  s.windows.erase(hwnd);
}

}  // namespace

BOOL DestroyWindow(HWND hwnd) {
  auto& s = state();
  Window* w = own(hwnd);
  if (!w) return FALSE;
  if (w->destroying) return TRUE;
  if (callHooks(WH_CBT, HCBT_DESTROYWND, reinterpret_cast<WPARAM>(hwnd), 0) != 0) return FALSE;
  w = own(hwnd);
  if (!w || w->destroying) return w ? TRUE : FALSE;
  w->destroying = true;

  // Windows it owns go first, entirely.
  if (!w->parent) {
    std::vector<HWND> owned;
    for (HWND h : s.topLevels) {
      Window* o = own(h);
      if (o && o->owner == hwnd) owned.push_back(h);
    }
    for (HWND h : owned) DestroyWindow(h);
  }
  w = own(hwnd);
  if (!w) return TRUE;

  if (w->parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY)) {
    send(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, static_cast<WORD>(w->id)),
         reinterpret_cast<LPARAM>(hwnd));
    w = own(hwnd);
    if (!w) return TRUE;
  }
  if (w->style & WS_VISIBLE) {
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    w = own(hwnd);
    if (!w) return TRUE;
  }
  // Focus or activation inside the window moves elsewhere first.
  bool focusInside = s.focus && (s.focus == hwnd || IsChild(hwnd, s.focus));
  if (s.active == hwnd) {
    activateSomeOther(hwnd);
  } else if (focusInside) {
    HWND newFocus = w->parent ? w->parent : nullptr;
    if (newFocus && IsWindowVisible(newFocus)) SetFocus(newFocus); else s.focus = nullptr;
  }
  if (s.focus && (s.focus == hwnd || IsChild(hwnd, s.focus))) s.focus = nullptr;
  if (s.capture && (s.capture == hwnd || IsChild(hwnd, s.capture))) ReleaseCapture();
  if (!own(hwnd)) return TRUE;
  sendDestroyTree(hwnd);
  freeTree(hwnd);
  return TRUE;
}
