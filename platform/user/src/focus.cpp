// Keyboard focus, activation, mouse capture, cursors and key state.
#include <algorithm>

#include "state.h"

using namespace vl::user::detail;
using vl::user::ShowState;

namespace vl::user::detail {

namespace {

bool focusInside(HWND top) {
  HWND f = state().focus;
  return f && (f == top || IsChild(top, f));
}

void killFocusIfInside(HWND top, HWND next) {
  auto& s = state();
  if (!focusInside(top)) return;
  HWND old = s.focus;
  s.focus = nullptr;
  send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(next), 0);
  backendRef().focusChanged(old, nullptr);
}

bool canActivate(HWND h, HWND leaving) {
  Window* w = own(h);
  return w && h != leaving && !w->parent && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) &&
         w->showState != ShowState::Minimized && !w->destroying;
}

}  // namespace

void activateSomeOther(HWND leaving) {
  auto& s = state();
  Window* w = own(leaving);
  HWND next = nullptr;
  if (w && w->owner && canActivate(w->owner, leaving)) next = w->owner;
  if (!next)
    for (HWND h : s.topLevels) {
      Window* o = own(h);
      if (!canActivate(h, leaving)) continue;
      if (o->owner == leaving) continue;
      next = h;
      break;
    }
  if (next) {
    SetActiveWindow(next);
    return;
  }
  if (s.active != leaving) return;
  s.active = nullptr;
  send(leaving, WM_NCACTIVATE, FALSE, 0);
  send(leaving, WM_ACTIVATE, WA_INACTIVE, 0);
  killFocusIfInside(leaving, nullptr);
  backendRef().activeChanged(leaving, nullptr);
}

}  // namespace vl::user::detail

HWND SetActiveWindow(HWND hwnd) {
  auto& s = state();
  HWND old = s.active;
  if (!hwnd) {
    if (old) activateSomeOther(old);
    return old;
  }
  Window* w = own(hwnd);
  if (!w) return nullptr;
  hwnd = topLevelOf(hwnd);
  if (hwnd == old) return old;
  if (callHooks(WH_CBT, HCBT_ACTIVATE, reinterpret_cast<WPARAM>(hwnd), 0) != 0) return nullptr;
  if (!alive(hwnd)) return nullptr;
  s.active = hwnd;
  if (old && alive(old)) {
    send(old, WM_NCACTIVATE, FALSE, 0);
    send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0), reinterpret_cast<LPARAM>(hwnd));
    killFocusIfInside(old, hwnd);
  }
  if (!alive(hwnd) || s.active != hwnd) return old;
  bringToTop(hwnd);
  backendRef().activeChanged(old, hwnd);
  send(hwnd, WM_NCACTIVATE, TRUE, 0);
  send(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, IsIconic(hwnd) ? 1 : 0), reinterpret_cast<LPARAM>(old));
  return old;
}

HWND GetActiveWindow() { return state().active; }

HWND SetFocus(HWND hwnd) {
  auto& s = state();
  HWND old = s.focus;
  if (!hwnd) {
    if (old) {
      if (callHooks(WH_CBT, HCBT_SETFOCUS, 0, reinterpret_cast<LPARAM>(old)) != 0) return old;
      s.focus = nullptr;
      send(old, WM_KILLFOCUS, 0, 0);
      backendRef().focusChanged(old, nullptr);
    }
    return old;
  }
  Window* w = own(hwnd);
  if (!w) return nullptr;
  if (hwnd == old) return old;
  // A window inside a disabled or minimised top-level window cannot take the focus.
  for (Window* p = w; p; p = p->parent ? own(p->parent) : nullptr) {
    if (p->style & WS_DISABLED) return nullptr;
    if (!p->parent && p->showState == ShowState::Minimized) return nullptr;
  }
  if (callHooks(WH_CBT, HCBT_SETFOCUS, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(old)) != 0)
    return nullptr;
  if (!alive(hwnd)) return nullptr;
  HWND top = topLevelOf(hwnd);
  if (s.active != top) {
    SetActiveWindow(top);
    if (!alive(hwnd)) return nullptr;
    old = s.focus;
    if (old == hwnd) return old;
  }
  s.focus = hwnd;
  if (old && alive(old)) send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (s.focus != hwnd || !alive(hwnd)) return old;
  backendRef().focusChanged(old, hwnd);
  send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() { return state().focus; }

HWND SetCapture(HWND hwnd) {
  auto& s = state();
  HWND old = s.capture;
  if (!own(hwnd) || old == hwnd) return old;
  s.capture = hwnd;
  if (old && alive(old)) send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  backendRef().captureChanged(hwnd);
  return old;
}

BOOL ReleaseCapture() {
  auto& s = state();
  HWND old = s.capture;
  if (!old) return TRUE;
  s.capture = nullptr;
  if (alive(old)) send(old, WM_CAPTURECHANGED, 0, 0);
  backendRef().captureChanged(nullptr);
  return TRUE;
}

HWND GetCapture() { return state().capture; }

SHORT GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  BYTE b = state().keyState[vk];
  return static_cast<SHORT>(((b & 0x80) ? 0x8000 : 0) | (b & 0x01));
}

HCURSOR SetCursor(HCURSOR cursor) {
  auto& s = state();
  HCURSOR old = s.cursor;
  if (cursor != old) {
    s.cursor = cursor;
    backendRef().cursorChanged(cursor);
  }
  return old;
}

HCURSOR GetCursor() { return state().cursor; }

BOOL GetCursorPos(LPPOINT p) {
  if (!p) return FALSE;
  *p = state().cursorPos;
  return TRUE;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT tme) {
  if (!tme || tme->cbSize < sizeof(TRACKMOUSEEVENT)) return FALSE;
  auto& s = state();
  if (tme->dwFlags & TME_QUERY) {
    tme->dwFlags = 0;
    tme->hwndTrack = nullptr;
    for (auto& [h, w] : s.windows)
      if (!w->foreign && w->trackFlags) {
        tme->dwFlags = w->trackFlags;
        tme->hwndTrack = h;
      }
    return TRUE;
  }
  Window* w = own(tme->hwndTrack);
  if (!w) return FALSE;
  DWORD bits = tme->dwFlags & (TME_LEAVE | TME_HOVER);
  if (tme->dwFlags & TME_CANCEL) {
    w->trackFlags &= ~bits;
    return TRUE;
  }
  if ((bits & TME_LEAVE) && s.hover != tme->hwndTrack) {
    // The pointer is not over the window: the leave is due at once.
    PostMessageA(tme->hwndTrack, WM_MOUSELEAVE, 0, 0);
    bits &= ~static_cast<DWORD>(TME_LEAVE);
  }
  w->trackFlags |= bits;
  return TRUE;
}
