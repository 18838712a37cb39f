// Rectangles, the non-client frame, positions and sizes, showing and enabling, painting state,
// system metrics and colours.
#include <algorithm>
#include <cstdlib>

#include "state.h"

namespace vl::user::detail {

namespace {
constexpr int kBorder = 1;       // SM_CXBORDER
constexpr int kDlgFrame = 3;     // SM_CXDLGFRAME, including the border
constexpr int kThickFrame = 4;   // SM_CXFRAME, including the border
constexpr int kCaption = 19;     // SM_CYCAPTION
constexpr int kSmCaption = 15;   // SM_CYSMCAPTION
constexpr int kMenuBar = 19;     // SM_CYMENU
constexpr int kScrollBar = 17;   // SM_CXVSCROLL, SM_CYHSCROLL
constexpr int kEdge = 2;         // SM_CXEDGE
}  // namespace

Insets frameInsets(DWORD style, DWORD exStyle, bool menu) {
  int f = 0;
  if (style & WS_THICKFRAME)
    f = kThickFrame;
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
    f = kDlgFrame;
  else if (style & WS_BORDER)
    f = kBorder;
  if (exStyle & WS_EX_CLIENTEDGE) f += kEdge;
  if (exStyle & WS_EX_STATICEDGE) f += kBorder;
  Insets in{f, f, f, f};
  if ((style & WS_CAPTION) == WS_CAPTION) in.top += (exStyle & WS_EX_TOOLWINDOW) ? kSmCaption : kCaption;
  if (menu && !(style & WS_CHILD)) in.top += kMenuBar;
  if (style & WS_VSCROLL) in.right += kScrollBar;
  if (style & WS_HSCROLL) in.bottom += kScrollBar;
  return in;
}

Insets frameOf(const Window& w) { return frameInsets(w.style, w.exStyle, w.menu != nullptr); }

RECT windowRectScreen(const Window& w) {
  RECT r = w.rect;
  if (w.parent) {
    Window* p = own(w.parent);
    if (p) {
      POINT o = clientOriginScreen(*p);
      OffsetRect(&r, o.x, o.y);
    }
  }
  return r;
}

POINT clientOriginScreen(const Window& w) {
  RECT r = windowRectScreen(w);
  Insets in = frameOf(w);
  return POINT{r.left + in.left, r.top + in.top};
}

RECT clientRect(const Window& w) {
  Insets in = frameOf(w);
  LONG cx = (w.rect.right - w.rect.left) - in.left - in.right;
  LONG cy = (w.rect.bottom - w.rect.top) - in.top - in.bottom;
  return RECT{0, 0, std::max<LONG>(0, cx), std::max<LONG>(0, cy)};
}

void invalidate(HWND hwnd, bool erase) {
  Window* w = own(hwnd);
  if (!w) return;
  bool was = w->invalid;
  w->invalid = true;
  w->eraseBackground = w->eraseBackground || erase;
  if (!was) notifyChanged(hwnd, kChangeInvalidated);
}

}  // namespace vl::user::detail

using namespace vl::user::detail;
using vl::user::ShowState;

// ---------------------------------------------------------------------------------------------
// Rectangle helpers.

BOOL SetRect(LPRECT r, int l, int t, int rt, int b) {
  if (!r) return FALSE;
  *r = RECT{l, t, rt, b};
  return TRUE;
}
BOOL CopyRect(LPRECT dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}
BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->top -= dy;
  r->right += dx;
  r->bottom += dy;
  return TRUE;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
BOOL PtInRect(const RECT* r, POINT p) {
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r) || IsRectEmpty(a) || IsRectEmpty(b)) {
    *dst = RECT{};
    return FALSE;
  }
  *dst = r;
  return TRUE;
}
// ---------------------------------------------------------------------------------------------
// Window and client rectangles.

BOOL GetWindowRect(HWND hwnd, LPRECT out) {
  if (!out) return FALSE;
  Window* w = find(hwnd);
  if (!w) return FALSE;
  if (w->foreign) {
    if (!IsWindow(hwnd)) return FALSE;
    *out = w->provider->windowRect();
    return TRUE;
  }
  *out = windowRectScreen(*w);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT out) {
  if (!out) return FALSE;
  Window* w = find(hwnd);
  if (!w) return FALSE;
  if (w->foreign) {
    if (!IsWindow(hwnd)) return FALSE;
    RECT r = w->provider->windowRect();
    *out = RECT{0, 0, r.right - r.left, r.bottom - r.top};
    return TRUE;
  }
  *out = clientRect(*w);
  return TRUE;
}

BOOL AdjustWindowRectEx(LPRECT r, DWORD style, BOOL menu, DWORD exStyle) {
  if (!r) return FALSE;
  // As on Windows, the scroll bars are not taken into account.
  Insets in = frameInsets(style & ~(WS_VSCROLL | WS_HSCROLL), exStyle, menu != FALSE);
  r->left -= in.left;
  r->top -= in.top;
  r->right += in.right;
  r->bottom += in.bottom;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT p) {
  Window* w = find(hwnd);
  if (!w || !p) return FALSE;
  if (w->foreign) {
    if (!IsWindow(hwnd)) return FALSE;
    RECT r = w->provider->windowRect();
    p->x += r.left;
    p->y += r.top;
    return TRUE;
  }
  POINT o = clientOriginScreen(*w);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT p) {
  Window* w = find(hwnd);
  if (!w || !p) return FALSE;
  if (w->foreign) {
    if (!IsWindow(hwnd)) return FALSE;
    RECT r = w->provider->windowRect();
    p->x -= r.left;
    p->y -= r.top;
    return TRUE;
  }
  POINT o = clientOriginScreen(*w);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count) {
  POINT a{0, 0}, b{0, 0};
  if (from && !ClientToScreen(from, &a)) return 0;
  if (to && !ClientToScreen(to, &b)) return 0;
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; pts && i < count; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
  return MAKELONG(static_cast<WORD>(static_cast<SHORT>(dx)), static_cast<WORD>(static_cast<SHORT>(dy)));
}

// ---------------------------------------------------------------------------------------------
// Moving, sizing, z-order.

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  Window* w = find(hwnd);
  if (!w) return FALSE;
  if (w->foreign) {
    if (!IsWindow(hwnd)) return FALSE;
    bool ok = true;
    if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
      RECT r = w->provider->windowRect();
      if (!(flags & SWP_NOMOVE)) OffsetRect(&r, x - r.left, y - r.top);
      if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + cx;
        r.bottom = r.top + cy;
      }
      ok = w->provider->moveWindow(r);
    }
    if (flags & SWP_SHOWWINDOW) w->provider->show(SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) w->provider->show(SW_HIDE);
    return ok ? TRUE : FALSE;
  }
  if (cx < 0) cx = 0;
  if (cy < 0) cy = 0;
  WINDOWPOS wp{hwnd, after, x, y, cx, cy, flags};
  if (flags & SWP_NOMOVE) {
    wp.x = w->rect.left;
    wp.y = w->rect.top;
  }
  if (flags & SWP_NOSIZE) {
    wp.cx = w->rect.right - w->rect.left;
    wp.cy = w->rect.bottom - w->rect.top;
  }
  if (!(flags & SWP_NOSENDCHANGING)) {
    send(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    w = own(hwnd);
    if (!w) return FALSE;
  }
  flags = wp.flags;
  unsigned changes = 0;
  RECT before = w->rect;
  RECT clientBefore = clientRect(*w);
  POINT originBefore = clientOriginScreen(*w);
  RECT next{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
  if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
    if (!EqualRect(&next, &before)) {
      w->rect = next;
      changes |= kChangeRect;
    }
  }
  if (!(flags & SWP_NOZORDER)) {
    if (!w->parent && (wp.hwndInsertAfter == HWND_TOPMOST || wp.hwndInsertAfter == HWND_NOTOPMOST)) {
      DWORD ex = w->exStyle;
      if (wp.hwndInsertAfter == HWND_TOPMOST)
        ex |= WS_EX_TOPMOST;
      else
        ex &= ~static_cast<DWORD>(WS_EX_TOPMOST);
      if (ex != w->exStyle) {
        w->exStyle = ex;
        changes |= kChangeStyle;
      }
      removeFromZOrder(hwnd);
      std::vector<HWND>& list = state().topLevels;
      auto pos = list.begin();
      if (!(ex & WS_EX_TOPMOST))
        while (pos != list.end() && own(*pos) && (own(*pos)->exStyle & WS_EX_TOPMOST)) ++pos;
      list.insert(pos, hwnd);
      changes |= kChangeZOrder;
    } else if (wp.hwndInsertAfter == HWND_TOP) {
      bringToTop(hwnd);
      w = own(hwnd);
    } else {
      std::vector<HWND>& list = w->parent ? own(w->parent)->children : state().topLevels;
      std::vector<HWND> old = list;
      list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
      if (wp.hwndInsertAfter == HWND_BOTTOM) {
        list.push_back(hwnd);
      } else {
        auto it = std::find(list.begin(), list.end(), wp.hwndInsertAfter);
        list.insert(it == list.end() ? list.begin() : it + 1, hwnd);
      }
      if (list != old) changes |= kChangeZOrder;
    }
  }
  bool showing = (flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE);
  bool hiding = (flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE);
  if (showing) {
    w->style |= WS_VISIBLE;
    changes |= kChangeVisible;
  }
  if (hiding) {
    w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    changes |= kChangeVisible;
  }
  RECT clientAfter = clientRect(*w);
  POINT originAfter = clientOriginScreen(*w);
  // What the client area did decides WM_SIZE and WM_MOVE (sent by DefWindowProc).
  if (clientAfter.right == clientBefore.right && clientAfter.bottom == clientBefore.bottom)
    wp.flags |= SWP_NOSIZE;
  else
    wp.flags &= ~static_cast<UINT>(SWP_NOSIZE);
  if (originBefore.x == originAfter.x && originBefore.y == originAfter.y)
    wp.flags |= SWP_NOMOVE;
  else
    wp.flags &= ~static_cast<UINT>(SWP_NOMOVE);
  wp.x = w->rect.left;
  wp.y = w->rect.top;
  wp.cx = w->rect.right - w->rect.left;
  wp.cy = w->rect.bottom - w->rect.top;
  if (changes) notifyChanged(hwnd, changes);
  if (showing || (!(wp.flags & SWP_NOSIZE) && !(flags & SWP_NOREDRAW))) invalidate(hwnd, true);
  if (showing || hiding) {
    if (hiding) {
      auto& s = state();
      if (s.focus && (s.focus == hwnd || IsChild(hwnd, s.focus))) {
        if (w->parent)
          SetFocus(w->parent);
        else
          s.focus = nullptr;
      }
      if (s.active == hwnd) activateSomeOther(hwnd);
    }
  }
  if (!own(hwnd)) return TRUE;
  if (!(flags & SWP_NOACTIVATE) && !own(hwnd)->parent && (own(hwnd)->style & WS_VISIBLE))
    SetActiveWindow(hwnd);
  if (!own(hwnd)) return TRUE;
  send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// ---------------------------------------------------------------------------------------------
// Visibility, show states, enabling.

BOOL IsWindowVisible(HWND hwnd) {
  Window* w = find(hwnd);
  if (!w) return FALSE;
  if (w->foreign) return IsWindow(hwnd) && w->provider->isVisible();
  for (; w; w = w->parent ? own(w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE)) return FALSE;
  return TRUE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = find(hwnd);
  if (!w) return FALSE;
  if (w->foreign) return IsWindow(hwnd);
  return (w->style & WS_DISABLED) ? FALSE : TRUE;
}

BOOL IsIconic(HWND hwnd) {
  Window* w = own(hwnd);
  return w && w->showState == ShowState::Minimized;
}

BOOL IsZoomed(HWND hwnd) {
  Window* w = own(hwnd);
  return w && w->showState == ShowState::Maximized;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = own(hwnd);
  if (!w) return FALSE;
  BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
  if (enable && wasDisabled) {
    w->style &= ~static_cast<DWORD>(WS_DISABLED);
    notifyChanged(hwnd, kChangeEnabled | kChangeStyle);
    send(hwnd, WM_ENABLE, TRUE, 0);
  } else if (!enable && !wasDisabled) {
    send(hwnd, WM_CANCELMODE, 0, 0);
    w = own(hwnd);
    if (!w) return FALSE;
    w->style |= WS_DISABLED;
    auto& s = state();
    if (s.focus && (s.focus == hwnd || IsChild(hwnd, s.focus))) SetFocus(nullptr);
    if (s.capture == hwnd) ReleaseCapture();
    notifyChanged(hwnd, kChangeEnabled | kChangeStyle);
    send(hwnd, WM_ENABLE, FALSE, 0);
  }
  return wasDisabled;
}

namespace {

void setShowState(HWND hwnd, ShowState st) {
  Window* w = own(hwnd);
  if (!w || w->showState == st) return;
  ShowState old = w->showState;
  if (old == ShowState::Normal) w->restoreRect = w->rect;
  w->showState = st;
  w->style &= ~static_cast<DWORD>(WS_MINIMIZE | WS_MAXIMIZE);
  if (st == ShowState::Minimized) w->style |= WS_MINIMIZE;
  if (st == ShowState::Maximized) w->style |= WS_MAXIMIZE;
  notifyChanged(hwnd, kChangeShowState | kChangeStyle);
  if (st == ShowState::Minimized) {
    send(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
    auto& s = state();
    if (s.active == hwnd) {
      if (s.focus && (s.focus == hwnd || IsChild(hwnd, s.focus))) SetFocus(nullptr);
    }
    return;
  }
  RECT target;
  if (st == ShowState::Maximized) {
    SIZE scr = backendRef().screenSize();
    Insets in = frameOf(*w);
    target = RECT{-in.left, -in.left, scr.cx + in.right, scr.cy + in.bottom};
    if (w->parent) target = RECT{0, 0, scr.cx, scr.cy};
  } else {
    target = w->restoreRect;
  }
  RECT cr = clientRect(*w);
  if (!EqualRect(&target, &w->rect)) {
    SetWindowPos(hwnd, nullptr, target.left, target.top, target.right - target.left,
                 target.bottom - target.top, SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (old == ShowState::Minimized) {
    send(hwnd, WM_SIZE, st == ShowState::Maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
         MAKELPARAM(cr.right, cr.bottom));
  }
}

}  // namespace

BOOL ShowWindow(HWND hwnd, int cmd) {
  Window* w = find(hwnd);
  if (!w) return FALSE;
  if (w->foreign) {
    if (!IsWindow(hwnd)) return FALSE;
    return w->provider->show(cmd) ? TRUE : FALSE;
  }
  BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
  bool show = cmd != SW_HIDE;
  bool activate = !(cmd == SW_SHOWNA || cmd == SW_SHOWNOACTIVATE || cmd == SW_SHOWMINNOACTIVE ||
                    cmd == SW_MINIMIZE || cmd == SW_FORCEMINIMIZE || cmd == SW_HIDE);
  if (cmd != SW_HIDE && cmd != SW_SHOW && cmd != SW_SHOWNA &&
      callHooks(WH_CBT, HCBT_MINMAX, reinterpret_cast<WPARAM>(hwnd), cmd) != 0)
    return wasVisible;
  if (show != static_cast<bool>(wasVisible)) {
    send(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!alive(hwnd)) return wasVisible;
  }
  UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
  if (!activate || own(hwnd)->parent) flags |= SWP_NOACTIVATE;
  if (activate && !own(hwnd)->parent) flags &= ~static_cast<UINT>(SWP_NOZORDER);
  if (show != static_cast<bool>(wasVisible) || activate)
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, flags);
  if (!alive(hwnd)) return wasVisible;
  switch (cmd) {
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
      setShowState(hwnd, ShowState::Minimized);
      if (state().active == hwnd && cmd != SW_SHOWMINIMIZED) activateSomeOther(hwnd);
      break;
    case SW_SHOWMAXIMIZED:
      setShowState(hwnd, ShowState::Maximized);
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      setShowState(hwnd, ShowState::Normal);
      break;
    default:
      break;
  }
  return wasVisible;
}

// ---------------------------------------------------------------------------------------------
// Painting state.

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
  if (!hwnd) {
    for (auto& [h, w] : state().windows)
      if (!w->foreign) invalidate(h, erase);
    return TRUE;
  }
  if (!own(hwnd)) return FALSE;
  invalidate(hwnd, erase != FALSE);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
  Window* w = own(hwnd);
  if (!w) return FALSE;
  w->invalid = false;
  w->eraseBackground = false;
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  Window* w = own(hwnd);
  if (!w) return FALSE;
  if (w->invalid && IsWindowVisible(hwnd)) send(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

namespace {
// Device contexts draw nothing; a distinct value per window so that pairs can be matched.
HDC fakeDc(HWND hwnd) { return reinterpret_cast<HDC>(reinterpret_cast<std::uintptr_t>(hwnd) | 1); }
}  // namespace

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  Window* w = own(hwnd);
  if (!w || !ps) return nullptr;
  *ps = PAINTSTRUCT{};
  ps->hdc = fakeDc(hwnd);
  ps->rcPaint = w->invalid ? clientRect(*w) : RECT{0, 0, 0, 0};
  bool erase = w->eraseBackground;
  w->invalid = false;
  w->eraseBackground = false;
  if (erase) ps->fErase = send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) ? FALSE : TRUE;
  return ps->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

// ---------------------------------------------------------------------------------------------
// Scroll bars.

BOOL EnableScrollBar(HWND hwnd, UINT which, UINT arrows) {
  Window* w = find(hwnd);
  if (!w) return FALSE;
  if (w->foreign) return IsWindow(hwnd) && w->provider->enableScrollBar(which, arrows) ? TRUE : FALSE;
  bool changed = false;
  auto set = [&](int i) {
    if (w->scrollDisabled[i] != arrows) {
      w->scrollDisabled[i] = arrows;
      changed = true;
    }
  };
  if (which == SB_HORZ || which == SB_BOTH) set(0);
  if (which == SB_VERT || which == SB_BOTH) set(1);
  if (which == SB_CTL) set(0);
  if (changed) notifyChanged(hwnd, kChangeScrollBars);
  return changed ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// System metrics and colours.

int GetSystemMetrics(int index) {
  SIZE scr = backendRef().screenSize();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CXMAXIMIZED:
      return scr.cx;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
    case SM_CYMAXIMIZED:
      return scr.cy;
    case SM_CYFULLSCREEN: return scr.cy - kCaption;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN: return 0;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return kScrollBar;
    case SM_CYCAPTION: return kCaption;
    case SM_CYSMCAPTION: return kSmCaption;
    case SM_CXBORDER:
    case SM_CYBORDER: return kBorder;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return kDlgFrame;
    case SM_CXFRAME:
    case SM_CYFRAME: return kThickFrame;
    case SM_CXEDGE:
    case SM_CYEDGE: return kEdge;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING: return 75;
    case SM_CYMENU: return kMenuBar;
    case SM_CXSIZE:
    case SM_CYSIZE: return kCaption - 1;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXMINTRACK: return 112;
    case SM_CYMINTRACK: return 27;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_MOUSEPRESENT: return 1;
    case SM_CMOUSEBUTTONS: return 3;
    case SM_DBCSENABLED: return 1;
    case SM_CMONITORS: return 1;
    case SM_CXPADDEDBORDER: return 0;
    default: return 0;
  }
}

namespace {
// The classic Windows scheme.
const COLORREF kSysColors[31] = {
    RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128),
    RGB(212, 208, 200), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(0, 0, 0),       RGB(255, 255, 255), RGB(212, 208, 200), RGB(212, 208, 200),
    RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255), RGB(212, 208, 200),
    RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),
    RGB(255, 255, 225), RGB(181, 181, 181), RGB(0, 0, 128),     RGB(166, 202, 240),
    RGB(192, 192, 192), RGB(49, 106, 197),  RGB(212, 208, 200)};
}  // namespace

DWORD GetSysColor(int index) {
  if (index < 0 || index >= 31) return 0;
  return kSysColors[index];
}

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= 31) return nullptr;
  // Brushes are tokens that name their colour index; nothing is drawn with them.
  return reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(0x60010 + index * 4));
}
