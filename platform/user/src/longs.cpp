// A window's procedure and longs: GWL_ values, a dialog's DWLP_ values, the extra bytes of its class.
#include <cstring>

#include "state.h"

using namespace vl::user::detail;

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  return proc(hwnd, msg, wParam, lParam);
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  Window* w = own(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    case GWLP_USERDATA: return w->userData;
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    default: break;
  }
  if (w->dialog) {
    if (index == DWLP_MSGRESULT) return w->dialog->msgResult;
    if (index == DWLP_DLGPROC) return reinterpret_cast<LONG_PTR>(w->dialog->proc);
    if (index == DWLP_USER) return w->dialog->user;
  }
  if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
    LONG_PTR v;
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
  }
  return 0;
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  Window* w = own(hwnd);
  if (!w) return 0;
  LONG_PTR old = GetWindowLongPtrA(hwnd, index);
  switch (index) {
    case GWLP_WNDPROC:
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); return old;
    case GWLP_HWNDPARENT:
      if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
      return old;
    case GWLP_ID: w->id = value; return old;
    case GWLP_USERDATA: w->userData = value; return old;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
      STYLESTRUCT ss{static_cast<DWORD>(old), static_cast<DWORD>(value)};
      WPARAM which = static_cast<WPARAM>(index);
      send(hwnd, WM_STYLECHANGING, which, reinterpret_cast<LPARAM>(&ss));
      w = own(hwnd);
      if (!w) return old;
      DWORD before = index == GWL_STYLE ? w->style : w->exStyle;
      if (index == GWL_STYLE)
        w->style = ss.styleNew;
      else
        w->exStyle = ss.styleNew;
      send(hwnd, WM_STYLECHANGED, which, reinterpret_cast<LPARAM>(&ss));
      unsigned changes = kChangeStyle;
      if (index == GWL_STYLE && ((before ^ ss.styleNew) & WS_VISIBLE)) changes |= kChangeVisible;
      if (index == GWL_STYLE && ((before ^ ss.styleNew) & WS_DISABLED)) changes |= kChangeEnabled;
      if (index == GWL_EXSTYLE && ((before ^ ss.styleNew) & WS_EX_TOPMOST)) changes |= kChangeZOrder;
      notifyChanged(hwnd, changes);
      return old;
    }
    default: break;
  }
  if (w->dialog) {
    if (index == DWLP_MSGRESULT) { w->dialog->msgResult = value; return old; }
    if (index == DWLP_DLGPROC) { w->dialog->proc = reinterpret_cast<DLGPROC>(value); return old; }
    if (index == DWLP_USER) { w->dialog->user = value; return old; }
  }
  if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
  }
  return 0;
}

LONG GetWindowLongA(HWND hwnd, int index) {
  Window* w = own(hwnd);
  if (!w) return 0;
  if (index >= 0 && !(w->dialog && (index == DWLP_MSGRESULT || index == DWLP_DLGPROC || index == DWLP_USER))) {
    if (static_cast<size_t>(index) + sizeof(LONG) <= w->extra.size()) {
      LONG v;
      std::memcpy(&v, w->extra.data() + index, sizeof v);
      return v;
    }
    return 0;
  }
  return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  Window* w = own(hwnd);
  if (!w) return 0;
  if (index >= 0 && !(w->dialog && (index == DWLP_MSGRESULT || index == DWLP_DLGPROC || index == DWLP_USER))) {
    if (static_cast<size_t>(index) + sizeof(LONG) <= w->extra.size()) {
      LONG old;
      std::memcpy(&old, w->extra.data() + index, sizeof old);
      std::memcpy(w->extra.data() + index, &value, sizeof value);
      return old;
    }
    return 0;
  }
  if (index == GWL_STYLE || index == GWL_EXSTYLE)
    return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, static_cast<LONG_PTR>(static_cast<DWORD>(value))));
  return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}
