// The predefined controls BUTTON and STATIC (EDIT is edit.cpp's). Their whole state lives in
// the window system (push and check state, icon, text); a backend draws them from it.
#include <algorithm>

#include "kernel/resources.h"
#include "state.h"

using namespace vl::user::detail;

namespace vl::user::detail {

bool isLeadByte(BYTE b) { return b >= 0x81 && b <= 0xFE; }

LRESULT controlFont(Window& w, UINT msg, WPARAM wParam) {
  if (msg == WM_SETFONT) w.font = reinterpret_cast<HFONT>(wParam);
  return msg == WM_GETFONT ? reinterpret_cast<LRESULT>(w.font) : 0;
}

void notifyParent(HWND hwnd, WORD code) {
  Window* w = own(hwnd);
  if (!w || !w->parent) return;
  send(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code), reinterpret_cast<LPARAM>(hwnd));
}

}  // namespace vl::user::detail

namespace {

// ---------------------------------------------------------------------------------------------
// BUTTON.

ButtonData& buttonData(Window& w) {
  if (!w.button) w.button = std::make_unique<ButtonData>();
  return *w.button;
}

DWORD buttonType(const Window& w) { return w.style & BS_TYPEMASK; }

void setButtonState(HWND hwnd, UINT state) {
  Window* w = own(hwnd);
  if (!w) return;
  ButtonData& b = buttonData(*w);
  if (b.state == state) return;
  b.state = state;
  notifyChanged(hwnd, kChangeControl);
}

void clickButton(HWND hwnd) {
  Window* w = own(hwnd);
  if (!w) return;
  ButtonData& b = buttonData(*w);
  switch (buttonType(*w)) {
    case BS_AUTOCHECKBOX:
      setButtonState(hwnd, (b.state & ~3u) | ((b.state & BST_CHECKED) ? 0u : BST_CHECKED));
      break;
    case BS_AUTO3STATE: {
      UINT c = b.state & 3u;
      setButtonState(hwnd, (b.state & ~3u) | (c == BST_UNCHECKED ? BST_CHECKED : c == BST_CHECKED ? BST_INDETERMINATE : 0u));
      break;
    }
    case BS_AUTORADIOBUTTON: {
      if (w->parent) {
        // Unchecks the other automatic radio buttons of the group.
        Window* p = own(w->parent);
        const auto& kids = p->children;
        auto pos = std::find(kids.begin(), kids.end(), hwnd);
        auto first = pos;
        while (first != kids.begin() && !(own(*first)->style & WS_GROUP)) --first;
        auto last = pos + 1;
        while (last != kids.end() && !(own(*last)->style & WS_GROUP)) ++last;
        for (auto it = first; it != last; ++it) {
          Window* o = own(*it);
          if (*it != hwnd && o && isClass(*o, "Button") && buttonType(*o) == BS_AUTORADIOBUTTON)
            setButtonState(*it, buttonData(*o).state & ~3u);
        }
      }
      setButtonState(hwnd, (b.state & ~3u) | BST_CHECKED);
      break;
    }
    default:
      break;
  }
  notifyParent(hwnd, BN_CLICKED);
}

bool pointInClient(HWND hwnd, LPARAM lParam) {
  Window* w = own(hwnd);
  if (!w) return false;
  RECT r = clientRect(*w);
  return PtInRect(&r, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) != FALSE;
}

LRESULT CALLBACK buttonProcImpl(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = own(hwnd);
  if (!w) return 0;
  ButtonData& b = buttonData(*w);
  DWORD type = buttonType(*w);
  switch (msg) {
    case WM_GETDLGCODE:
      switch (type) {
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON:
        case BS_PUSHBOX: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
      }
    case WM_NCHITTEST:
      if (type == BS_GROUPBOX) return HTTRANSPARENT;
      return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (type == BS_GROUPBOX) return 0;
      SetFocus(hwnd);
      SetCapture(hwnd);
      if (!alive(hwnd)) return 0;
      own(hwnd)->button->tracking = true;
      setButtonState(hwnd, own(hwnd)->button->state | BST_PUSHED);
      if (msg == WM_LBUTTONDBLCLK && (w->style & BS_NOTIFY)) notifyParent(hwnd, BN_DOUBLECLICKED);
      return 0;
    case WM_MOUSEMOVE:
      if (b.tracking)
        setButtonState(hwnd, pointInClient(hwnd, lParam) ? (b.state | BST_PUSHED) : (b.state & ~static_cast<UINT>(BST_PUSHED)));
      return 0;
    case WM_LBUTTONUP: {
      if (!b.tracking) return 0;
      b.tracking = false;
      bool inside = pointInClient(hwnd, lParam);
      setButtonState(hwnd, b.state & ~static_cast<UINT>(BST_PUSHED));
      if (GetCapture() == hwnd) ReleaseCapture();
      if (inside && alive(hwnd)) clickButton(hwnd);
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (b.tracking && reinterpret_cast<HWND>(lParam) != hwnd) {
        b.tracking = false;
        setButtonState(hwnd, b.state & ~static_cast<UINT>(BST_PUSHED));
      }
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && type != BS_GROUPBOX) setButtonState(hwnd, b.state | BST_PUSHED);
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && (b.state & BST_PUSHED)) {
        setButtonState(hwnd, b.state & ~static_cast<UINT>(BST_PUSHED));
        clickButton(hwnd);
      }
      return 0;
    case WM_CHAR:
      return 0;
    case BM_CLICK:
      if (IsWindowEnabled(hwnd) && type != BS_GROUPBOX) clickButton(hwnd);
      return 0;
    case BM_GETCHECK:
      return b.state & 3u;
    case BM_SETCHECK:
      setButtonState(hwnd, (b.state & ~3u) | (static_cast<UINT>(wParam) & 3u));
      return 0;
    case BM_GETSTATE:
      return b.state;
    case BM_SETSTATE:
      setButtonState(hwnd, wParam ? (b.state | BST_PUSHED) : (b.state & ~static_cast<UINT>(BST_PUSHED)));
      return 0;
    case BM_SETSTYLE: {
      DWORD style = (w->style & 0xFFFF0000u) | (static_cast<DWORD>(wParam) & 0xFFFFu);
      if (style != w->style) {
        w->style = style;
        notifyChanged(hwnd, kChangeStyle);
      }
      return 0;
    }
    case BM_SETIMAGE: {
      HICON old = w->controlIcon;
      w->controlIcon = reinterpret_cast<HICON>(lParam);
      if (old != w->controlIcon) notifyChanged(hwnd, kChangeIcon);
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE:
      return reinterpret_cast<LRESULT>(w->controlIcon);
    case WM_SETFOCUS:
      setButtonState(hwnd, b.state | BST_FOCUS);
      if (w->style & BS_NOTIFY) notifyParent(hwnd, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      setButtonState(hwnd, b.state & ~static_cast<UINT>(BST_FOCUS | (b.tracking ? 0 : BST_PUSHED)));
      if (alive(hwnd) && (own(hwnd)->style & BS_NOTIFY)) notifyParent(hwnd, BN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      invalidate(hwnd, true);
      return 0;
    case WM_SETFONT:
    case WM_GETFONT:
      return controlFont(*w, msg, wParam);
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

// ---------------------------------------------------------------------------------------------
// STATIC.

bool isIconStatic(const Window& w) { return (w.style & SS_TYPEMASK) == SS_ICON; }

HICON iconFromName(HINSTANCE inst, const char* name) {
  if (!name) return nullptr;
  LPCSTR id = name;
  if (static_cast<BYTE>(name[0]) == 0xFF) {
    WORD ordinal = static_cast<WORD>(static_cast<BYTE>(name[2]) | (static_cast<BYTE>(name[3]) << 8));
    id = MAKEINTRESOURCEA(ordinal);
  } else if (!*name) {
    return nullptr;
  }
  HICON icon = LoadIconA(inst, id);
  if (!icon && !inst) icon = LoadIconA(vl::kernel::moduleInstance(), id);
  return icon;
}

void setStaticIcon(HWND hwnd, HICON icon, bool creating = false) {
  Window* w = own(hwnd);
  if (!w || w->controlIcon == icon) return;
  w->controlIcon = icon;
  // An icon static takes the size of its icon, as on Windows.
  if (icon && !(w->style & (SS_REALSIZECONTROL | SS_CENTERIMAGE))) {
    int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    Insets in = frameOf(*w);
    RECT r = w->rect;
    RECT want{r.left, r.top, r.left + cx + in.left + in.right, r.top + cy + in.top + in.bottom};
    if (!EqualRect(&want, &r)) {
      if (creating) {
        // CreateWindowEx's own WM_SIZE reports it.
        w->rect = want;
        notifyChanged(hwnd, kChangeRect);
      } else {
        SetWindowPos(hwnd, nullptr, 0, 0, want.right - want.left, want.bottom - want.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
  }
  notifyChanged(hwnd, kChangeIcon);
}

LRESULT CALLBACK staticProcImpl(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = own(hwnd);
  if (!w) return 0;
  bool notify = (w->style & SS_NOTIFY) != 0;
  switch (msg) {
    case WM_NCCREATE:
      if (isIconStatic(*w)) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        if (cs && cs->lpszName) {
          HICON icon = IS_INTRESOURCE(cs->lpszName) ? LoadIconA(cs->hInstance, cs->lpszName)
                                                    : iconFromName(cs->hInstance, cs->lpszName);
          setStaticIcon(hwnd, icon, true);
        }
        return TRUE;
      }
      return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_SETTEXT:
      if (isIconStatic(*w)) {
        setStaticIcon(hwnd, iconFromName(w->instance, reinterpret_cast<const char*>(lParam)));
        return TRUE;
      }
      return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_NCHITTEST:
      return notify ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONDOWN:
      if (notify) notifyParent(hwnd, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (notify) notifyParent(hwnd, STN_DBLCLK);
      return 0;
    case WM_ENABLE:
      if (notify) notifyParent(hwnd, wParam ? STN_ENABLE : STN_DISABLE);
      invalidate(hwnd, true);
      return 0;
    case STM_SETICON: {
      HICON old = w->controlIcon;
      setStaticIcon(hwnd, reinterpret_cast<HICON>(wParam));
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
      return reinterpret_cast<LRESULT>(w->controlIcon);
    case STM_SETIMAGE: {
      if (wParam != IMAGE_ICON && wParam != IMAGE_CURSOR) return 0;
      HICON old = w->controlIcon;
      setStaticIcon(hwnd, reinterpret_cast<HICON>(lParam));
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
      return (wParam == IMAGE_ICON || wParam == IMAGE_CURSOR) ? reinterpret_cast<LRESULT>(w->controlIcon) : 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_SETFONT:
    case WM_GETFONT:
      return controlFont(*w, msg, wParam);
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

namespace vl::user::detail {
LRESULT CALLBACK buttonProc(HWND h, UINT m, WPARAM w, LPARAM l) { return buttonProcImpl(h, m, w, l); }
LRESULT CALLBACK staticProc(HWND h, UINT m, WPARAM w, LPARAM l) { return staticProcImpl(h, m, w, l); }
}  // namespace vl::user::detail
