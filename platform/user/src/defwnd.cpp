// DefWindowProcA: the default handling of window messages.
#include <algorithm>
#include <cstring>

#include "state.h"

using namespace vl::user::detail;
using vl::user::ShowState;

namespace {

// Tests run from the inside out, so a point in the client area is settled before the frame is
// examined. WS_CAPTION is made of two style bits, hence the comparison with the whole mask: a
// window with WS_BORDER alone has no caption. Whatever no test claims is HTBORDER, including the
// corner below one scroll bar and right of the other, because each scroll bar test is bounded by
// the client rectangle along its length.
LRESULT hitTest(Window& w, LPARAM lParam) {
  POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  RECT wr = windowRectScreen(w);
  if (!PtInRect(&wr, p)) return HTNOWHERE;
  POINT o = clientOriginScreen(w);
  RECT cr = clientRect(w);
  OffsetRect(&cr, o.x, o.y);
  if (PtInRect(&cr, p)) return HTCLIENT;
  Insets in = frameOf(w);
  if ((w.style & WS_CAPTION) == WS_CAPTION && p.y < cr.top && p.y >= wr.top + (in.top - 19 - (w.menu ? 19 : 0)))
    return HTCAPTION;
  if ((w.style & WS_VSCROLL) && p.x >= cr.right && p.y >= cr.top && p.y < cr.bottom) return HTVSCROLL;
  if ((w.style & WS_HSCROLL) && p.y >= cr.bottom && p.x >= cr.left && p.x < cr.right) return HTHSCROLL;
  return HTBORDER;
}

LRESULT sysCommand(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  Window* w = own(hwnd);
  if (!w) return 0;
  // The system uses the low four bits of the command itself, so they are masked off first: 0xF012
  // compares as 0xF010, which is SC_MOVE.
  switch (wParam & 0xFFF0) {
    case SC_CLOSE:
      if (w->cls && (w->cls->style & CS_NOCLOSE)) return 0;
      // WM_CLOSE is sent instead of destroying the window here, so the window procedure can still
      // refuse or ask.
      send(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case SC_MINIMIZE:
      ShowWindow(hwnd, SW_MINIMIZE);
      return 0;
    case SC_MAXIMIZE:
      ShowWindow(hwnd, SW_MAXIMIZE);
      return 0;
    case SC_RESTORE:
      ShowWindow(hwnd, SW_RESTORE);
      return 0;
    case SC_KEYMENU:
    case SC_MOUSEMENU: {
      HMENU menu = systemMenuFor(hwnd, true);
      if (!menu) return 0;
      POINT pt;
      if ((wParam & 0xFFF0) == SC_MOUSEMENU) {
        pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      } else {
        // A menu opened from the keyboard has no mouse position; it appears at the left edge of
        // the window, level with the top of the client area.
        POINT o = clientOriginScreen(*w);
        RECT wr = windowRectScreen(*w);
        pt = POINT{wr.left, o.y};
      }
      UINT id = trackMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN, pt, hwnd, true);
      // The window may have been destroyed while the menu was open. The chosen command goes back
      // through the window procedure as a new WM_SYSCOMMAND, so the program sees it like any
      // other.
      if (id && alive(hwnd)) send(hwnd, WM_SYSCOMMAND, id, MAKELPARAM(pt.x, pt.y));
      return 0;
    }
    default:
      // Move, Size and the rest are the desktop's business here.
      return 0;
  }
}

}  // namespace

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = own(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE: {
      // A title that is an integer resource is not a pointer and must not be read. One whose first
      // byte is 0xFF carries an ordinal, as createDialog builds it, and is not stored as text.
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) &&
          static_cast<BYTE>(cs->lpszName[0]) != 0xFF)
        setTextBytes(*w, cs->lpszName);
      if (w->style & (WS_HSCROLL | WS_VSCROLL)) notifyChanged(hwnd, kChangeScrollBars);
      return TRUE;
    }
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lParam);
      setTextBytes(*w, text ? std::string_view(text) : std::string_view());
      return TRUE;
    }
    case WM_GETTEXT: {
      char* buf = reinterpret_cast<char*>(lParam);
      if (!buf || wParam == 0) return 0;
      // wParam counts the terminator too: with the text "Hello" and wParam 4, three characters and
      // the zero are written and 3 is returned.
      size_t n = std::min(w->text.size(), static_cast<size_t>(wParam) - 1);
      if (n > 0) std::memcpy(buf, w->text.data(), n);
      buf[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      return sysCommand(hwnd, wParam, lParam);
    case WM_PAINT: {
      // The empty BeginPaint and EndPaint pair validates the update region; without it WM_PAINT
      // would keep coming back.
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return w->cls && w->cls->background ? 1 : 0;
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!wp) return 0;
      if (!(wp->flags & SWP_NOMOVE)) {
        // WM_MOVE carries the client area's origin, in the parent's client coordinates for a child
        // and in screen coordinates otherwise.
        POINT o = clientOriginScreen(*w);
        if (w->parent) ScreenToClient(w->parent, &o);
        send(hwnd, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
      }
      // The WM_MOVE handler may have destroyed the window, so it is looked up again before the
      // size is read.
      w = own(hwnd);
      if (w && !(wp->flags & SWP_NOSIZE)) {
        RECT cr = clientRect(*w);
        WPARAM kind = w->showState == ShowState::Maximized ? SIZE_MAXIMIZED
                      : w->showState == ShowState::Minimized ? SIZE_MINIMIZED
                                                             : SIZE_RESTORED;
        send(hwnd, WM_SIZE, kind, MAKELPARAM(cr.right, cr.bottom));
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hwnd)) SetFocus(hwnd);
      return 0;
    case WM_NCACTIVATE:
      return TRUE;
    case WM_MOUSEACTIVATE:
      // The parent decides first, and any nonzero answer from it is final.
      if (w->parent) {
        LRESULT r = send(w->parent, WM_MOUSEACTIVATE, wParam, lParam);
        if (r) return r;
      }
      return MA_ACTIVATE;
    case WM_SETCURSOR:
      // The parent gets the first chance, and a nonzero answer ends the handling. Its handler may
      // destroy this window, hence the second lookup.
      if (w->parent && send(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      w = own(hwnd);
      if (w && LOWORD(lParam) == HTCLIENT && w->cls && w->cls->cursor) {
        SetCursor(w->cls->cursor);
        return TRUE;
      }
      if (LOWORD(lParam) != HTCLIENT) SetCursor(standardCursor(IDC_ARROW));
      return FALSE;
    case WM_NCHITTEST:
      return hitTest(*w, lParam);
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam is set while Alt is down, so this is Alt+F4. The close command is posted,
      // which lets this key message finish before the window goes away.
      if (wParam == VK_F4 && (lParam & (1 << 29))) {
        HWND top = topLevelOf(hwnd);
        PostMessageA(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSCHAR:
      if (wParam == ' ' && (lParam & (1 << 29))) {
        HWND top = topLevelOf(hwnd);
        send(top, WM_SYSCOMMAND, SC_KEYMENU, ' ');
      }
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      // F10 on its own opens the system menu, provided the top-level window has one and has no
      // menu bar. Shift+F10 is left out.
      if (wParam == VK_F10 && !(GetKeyState(VK_SHIFT) < 0)) {
        HWND top = topLevelOf(hwnd);
        if ((own(top)->style & WS_SYSMENU) && !own(top)->menu) send(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return 0;
    case WM_GETICON:
      if (wParam == ICON_BIG) return reinterpret_cast<LRESULT>(w->iconBig);
      if (wParam == ICON_SMALL) return reinterpret_cast<LRESULT>(w->iconSmall);
      if (wParam == ICON_SMALL2) return reinterpret_cast<LRESULT>(w->iconSmall ? w->iconSmall : w->iconBig);
      return 0;
    case WM_SETICON: {
      HICON icon = reinterpret_cast<HICON>(lParam);
      HICON old = nullptr;
      if (wParam == ICON_BIG) {
        old = w->iconBig;
        w->iconBig = icon;
      } else if (wParam == ICON_SMALL) {
        old = w->iconSmall;
        w->iconSmall = icon;
      } else {
        return 0;
      }
      // Setting the same icon again raises no notification. The previous handle goes back to the
      // caller and is not destroyed here.
      if (old != icon) notifyChanged(hwnd, kChangeIcon);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_QUERYDRAGICON:
      return reinterpret_cast<LRESULT>(w->cls ? w->cls->icon : nullptr);
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_3DFACE));
    case WM_CONTEXTMENU:
      // Each window that leaves the message to this default passes it one parent up, until a
      // handler takes it or there is no parent.
      if (w->parent) send(w->parent, WM_CONTEXTMENU, wParam, lParam);
      return 0;
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN:
      return TRUE;
    case WM_GETMINMAXINFO: {
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
      if (mmi) {
        SIZE scr = vl::user::backend().screenSize();
        // A maximum whose x is already filled in is kept, while the minimum tracking size is
        // overwritten every time.
        if (!mmi->ptMaxSize.x) mmi->ptMaxSize = POINT{scr.cx, scr.cy};
        if (!mmi->ptMaxTrackSize.x) mmi->ptMaxTrackSize = POINT{scr.cx, scr.cy};
        mmi->ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
      }
      return 0;
    }
    default:
      return 0;
  }
}
