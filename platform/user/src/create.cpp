// CreateWindowEx: a window made and put in the tree, then told of its creation in Windows' order.
#include "state.h"

using namespace vl::user::detail;

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parentHandle, HMENU menu,
                     HINSTANCE instance, LPVOID param) {
  auto& s = state();
  auto cls = findClass(className, instance);
  if (!cls) return nullptr;
  HWND parent = nullptr;
  HWND owner = nullptr;
  if (style & WS_CHILD) {
    if (!parentHandle || parentHandle == HWND_MESSAGE || !own(parentHandle)) return nullptr;
    parent = parentHandle;
  } else if (parentHandle && parentHandle != HWND_MESSAGE) {
    if (!find(parentHandle)) return nullptr;
    owner = own(parentHandle) ? topLevelOf(parentHandle) : parentHandle;
  }

  // Default placement of overlapped windows.
  if (!(style & WS_CHILD)) {
    SIZE screen = backendRef().screenSize();
    if (x == CW_USEDEFAULT) {
      x = s.nextDefaultPos.x;
      y = s.nextDefaultPos.y;
      s.nextDefaultPos.x = (s.nextDefaultPos.x + 26) % (screen.cx / 2);
      s.nextDefaultPos.y = (s.nextDefaultPos.y + 26) % (screen.cy / 2);
    }
    if (width == CW_USEDEFAULT) {
      width = screen.cx * 3 / 4;
      height = screen.cy * 3 / 4;
    }
  } else {
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
  }
  if ((style & (WS_CHILD | WS_POPUP)) == 0) style |= WS_CAPTION | WS_CLIPSIBLINGS;
  if (owner) {
    Window* o = find(owner);
    if (o && !o->foreign && (o->exStyle & WS_EX_TOPMOST)) exStyle |= WS_EX_TOPMOST;
  }

  auto wp = std::make_unique<Window>();
  Window& w = *wp;
  w.hwnd = newHandle();
  w.cls = cls;
  w.proc = cls->proc;
  w.style = style & ~WS_VISIBLE;  // shown once created
  w.exStyle = exStyle;
  w.parent = parent;
  w.owner = owner;
  w.id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
  w.instance = instance;
  w.extra.assign(static_cast<size_t>(cls->wndExtra), 0);
  w.rect = RECT{x, y, x + width, y + height};
  w.restoreRect = w.rect;
  if (!(style & WS_CHILD) && menu) w.menu = menu;
  if (cls->name == "#32770" || s.nextIsDialog) w.dialog = std::make_unique<DialogData>();
  s.nextIsDialog = false;
  HWND hwnd = w.hwnd;
  s.windows.emplace(hwnd, std::move(wp));
  // Children go below their siblings, so that a dialog's z-order is its template's order;
  // top-level windows go on top.
  insertZOrder(w, parent ? HWND_BOTTOM : HWND_TOP);
  w.created = true;
  backendRef().windowCreated(hwnd);

  CREATESTRUCTA cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent ? parent : owner;
  cs.cy = height;
  cs.cx = width;
  cs.y = y;
  cs.x = x;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;

  auto fail = [&]() -> HWND {
    if (alive(hwnd)) {
      DestroyWindow(hwnd);
    }
    return nullptr;
  };

  CBT_CREATEWNDA cbt{&cs, HWND_TOP};
  if (callHooks(WH_CBT, HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt)) != 0)
    return fail();
  if (!alive(hwnd)) return nullptr;

  if ((style & (WS_THICKFRAME | WS_CAPTION)) && !(style & WS_CHILD)) {
    MINMAXINFO mmi{};
    SIZE screen = backendRef().screenSize();
    mmi.ptMaxSize = POINT{screen.cx, screen.cy};
    mmi.ptMaxTrackSize = POINT{screen.cx, screen.cy};
    send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    if (!alive(hwnd)) return nullptr;
  }

  if (!send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) return fail();
  if (!alive(hwnd)) return nullptr;
  if (send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) return fail();
  if (!alive(hwnd)) return nullptr;

  {
    Window* cw = own(hwnd);
    RECT cr = clientRect(*cw);
    send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cr.right, cr.bottom));
    if (!alive(hwnd)) return nullptr;
    cw = own(hwnd);
    POINT origin = clientOriginScreen(*cw);
    if (cw->parent) ScreenToClient(cw->parent, &origin);
    send(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    if (!alive(hwnd)) return nullptr;
  }

  if (parent && !(exStyle & WS_EX_NOPARENTNOTIFY)) {
    send(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<WORD>(reinterpret_cast<std::uintptr_t>(menu))),
         reinterpret_cast<LPARAM>(hwnd));
    if (!alive(hwnd)) return nullptr;
  }

  if (style & WS_VISIBLE) {
    ShowWindow(hwnd, (style & WS_CHILD) ? SW_SHOW : SW_SHOWNORMAL);
    if (!alive(hwnd)) return nullptr;
  }
  return hwnd;
}
