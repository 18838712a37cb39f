// Window handles, classes, creation and destruction, window longs, properties, hooks and the
// window tree.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "kernel/winbase.h"
#include "state.h"
#include "user/dlgtemplate.h"

namespace vl::user::detail {

State& state() {
  static State* s = [] {
    auto* st = new State;
    return st;
  }();
  static bool classesReady = false;
  if (!classesReady) {
    classesReady = true;
    registerSystemClasses();
  }
  return *s;
}

Window* find(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& windows = state().windows;
  auto it = windows.find(hwnd);
  if (it == windows.end()) return nullptr;
  return it->second.get();
}

Window* own(HWND hwnd) {
  Window* w = find(hwnd);
  return w && !w->foreign ? w : nullptr;
}

bool alive(HWND hwnd) { return own(hwnd) != nullptr; }

HWND newHandle() {
  auto& s = state();
  HWND h = reinterpret_cast<HWND>(s.nextHandle);
  s.nextHandle += 4;
  return h;
}

bool isClass(const Window& w, const char* name) {
  return w.cls && strcasecmp(w.cls->name.c_str(), name) == 0;
}

bool isDialogWindow(const Window& w) { return w.dialog != nullptr; }

HWND topLevelOf(HWND hwnd) {
  Window* w = find(hwnd);
  while (w && w->parent) {
    Window* p = find(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->hwnd : nullptr;
}

void notifyChanged(HWND hwnd, unsigned changes) {
  Window* w = own(hwnd);
  if (!w || !w->created) return;
  backendRef().windowChanged(hwnd, changes);
}

LRESULT send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return SendMessageA(hwnd, msg, wParam, lParam);
}

namespace {

void notifyTextChanged(const Window& w, const TextChange& change) {
  if (w.created) backendRef().textChanged(w.hwnd, change);
}

}  // namespace

TextChange textChangeOf(std::string_view before, std::string_view after) {
  // The log grows at the front: its old text is the new one's tail, which one compare of the
  // old length tells, and a mirror then takes in the new front alone.
  if (after.size() >= before.size() &&
      (before.empty() || std::memcmp(after.data() + (after.size() - before.size()), before.data(), before.size()) == 0))
    return TextChange{0, 0, after.size() - before.size()};
  return TextChange{0, before.size(), after.size()};
}

void storeTextBytes(Window& w, std::string_view text, const TextChange& change) {
  if (change.removed == 0 && change.inserted == 0) return;
  if (change.removed == 0) w.text.prepend(text.substr(0, change.inserted));
  else w.text.assign(text);
  notifyTextChanged(w, change);
}

void setTextBytes(Window& w, std::string_view text) { storeTextBytes(w, text, textChangeOf(w.text, text)); }

void spliceTextBytes(Window& w, std::size_t offset, std::size_t removed, std::string_view with) {
  offset = std::min(offset, w.text.size());
  removed = std::min(removed, w.text.size() - offset);
  if (removed == 0 && with.empty()) return;
  w.text.replace(offset, removed, with);
  notifyTextChanged(w, TextChange{offset, removed, with.size()});
}

// ---------------------------------------------------------------------------------------------
// Classes.

namespace {

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::shared_ptr<WindowClass> classByAtom(ATOM atom) {
  for (auto& c : state().classes)
    if (c->atom == atom) return c;
  return nullptr;
}

}  // namespace

ATOM registerClass(const WNDCLASSEXA& wc, bool system) {
  auto& s = state();
  if (!wc.lpszClassName || !wc.lpfnWndProc) {
    return 0;
  }
  std::string name;
  if (IS_INTRESOURCE(wc.lpszClassName)) {
    name = "#" + std::to_string(reinterpret_cast<std::uintptr_t>(wc.lpszClassName));
  } else {
    name = wc.lpszClassName;
  }
  if (name.empty()) return 0;
  // A name is taken once per module; an application class may hide a system class.
  for (auto& c : s.classes) {
    if (strcasecmp(c->name.c_str(), name.c_str()) != 0) continue;
    if (system ? c->system : (!c->system && c->instance == wc.hInstance)) return 0;
  }
  auto cls = std::make_shared<WindowClass>();
  cls->name = name;
  cls->atom = system && name == "#32770" ? 0x8002 : s.nextAtom++;
  cls->style = wc.style;
  cls->proc = wc.lpfnWndProc;
  cls->wndExtra = std::max(0, wc.cbWndExtra);
  cls->instance = wc.hInstance;
  cls->icon = wc.hIcon;
  cls->cursor = wc.hCursor;
  cls->background = wc.hbrBackground;
  cls->system = system;
  // Application classes are found before system classes of the same name.
  if (system)
    s.classes.push_back(cls);
  else
    s.classes.insert(s.classes.begin(), cls);
  return cls->atom;
}

std::shared_ptr<WindowClass> findClass(LPCSTR name, HINSTANCE instance) {
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) return classByAtom(static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name)));
  std::shared_ptr<WindowClass> fallback;
  for (auto& c : state().classes) {
    if (strcasecmp(c->name.c_str(), name) != 0) continue;
    if (c->system || c->instance == instance || (c->style & CS_GLOBALCLASS)) return c;
    if (!fallback) fallback = c;
  }
  return fallback;
}

void registerSystemClasses() {
  auto reg = [](const char* name, WNDPROC proc, int extra, UINT style, LPCSTR cursor) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = extra;
    wc.lpszClassName = name;
    wc.hCursor = standardCursor(cursor);
    registerClass(wc, true);
  };
  reg("#32770", dialogClassProc, DLGWINDOWEXTRA, CS_DBLCLKS | CS_SAVEBITS, IDC_ARROW);
  reg("Edit", editProc, 0, CS_DBLCLKS | CS_PARENTDC, IDC_IBEAM);
  reg("Button", buttonProc, 0, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, IDC_ARROW);
  reg("Static", staticProc, 0, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW);
}

}  // namespace vl::user::detail

using namespace vl::user::detail;
using vl::user::ShowState;

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc) return 0;
  WNDCLASSEXA ex{};
  ex.cbSize = sizeof(ex);
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  state();
  return registerClass(ex, false);
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE instance) {
  auto& s = state();
  auto cls = findClass(name, instance);
  if (!cls || cls->system) return FALSE;
  for (auto& [h, w] : s.windows)
    if (w->cls == cls) return FALSE;  // ERROR_CLASS_HAS_WINDOWS
  s.classes.erase(std::remove(s.classes.begin(), s.classes.end(), cls), s.classes.end());
  return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int max) {
  Window* w = own(hwnd);
  if (!w || !buffer || max <= 0) return 0;
  const std::string& name = w->cls->name;
  int n = std::min<int>(static_cast<int>(name.size()), max - 1);
  std::memcpy(buffer, name.data(), static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

// ---------------------------------------------------------------------------------------------
// Hooks.

namespace {

// Hooks that only exist for all threads.
bool globalOnlyHook(int type) {
  return type == WH_JOURNALRECORD || type == WH_JOURNALPLAYBACK || type == WH_SYSMSGFILTER ||
         type == WH_KEYBOARD_LL || type == WH_MOUSE_LL;
}

HHOOK refuseHook(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace

// Refused as Windows refuses them, so that code which Windows would refuse fails here too.
HHOOK SetWindowsHookExA(int type, HOOKPROC proc, HINSTANCE hmod, DWORD threadId) {
  if (type < WH_MSGFILTER || type > WH_MOUSE_LL || type == 8) return refuseHook(ERROR_INVALID_HOOK_FILTER);
  if (!proc) return refuseHook(ERROR_INVALID_FILTER_PROC);
  if (threadId != 0 && globalOnlyHook(type)) return refuseHook(ERROR_GLOBAL_ONLY_HOOK);
  // A hook for all threads runs in every process of the desktop, loaded from its module; only
  // the low-level hooks run in the thread that set them.
  if (threadId == 0 && hmod == nullptr && type != WH_KEYBOARD_LL && type != WH_MOUSE_LL)
    return refuseHook(ERROR_HOOK_NEEDS_HMOD);
  auto& s = state();
  Hook h;
  h.threadId = threadId;
  h.handle = reinterpret_cast<HHOOK>(s.nextHook);
  s.nextHook += 4;
  h.type = type;
  h.proc = proc;
  s.hooks.push_back(h);
  return h.handle;
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
  auto& s = state();
  for (auto& h : s.hooks) {
    if (h.handle == hhk && !h.removed) {
      h.removed = true;
      if (s.hookDepth == 0)
        s.hooks.erase(std::remove_if(s.hooks.begin(), s.hooks.end(), [](const Hook& x) { return x.removed; }),
                      s.hooks.end());
      return TRUE;
    }
  }
  return FALSE;
}

namespace {

// Hooks run newest first; CallNextHookEx continues below the caller's hook.
LRESULT callHookFrom(size_t start, int type, int code, WPARAM wParam, LPARAM lParam) {
  auto& s = state();
  for (size_t i = start; i-- > 0;) {
    if (i >= s.hooks.size()) continue;
    const Hook h = s.hooks[i];
    if (h.removed || h.type != type) continue;
    if (h.threadId != 0 && h.threadId != GetCurrentThreadId()) continue;
    ++s.hookDepth;
    LRESULT r = h.proc(code, wParam, lParam);
    if (--s.hookDepth == 0)
      s.hooks.erase(std::remove_if(s.hooks.begin(), s.hooks.end(), [](const Hook& x) { return x.removed; }),
                    s.hooks.end());
    return r;
  }
  return 0;
}

}  // namespace

namespace vl::user::detail {
LRESULT callHooks(int type, int code, WPARAM wParam, LPARAM lParam) {
  return callHookFrom(state().hooks.size(), type, code, wParam, lParam);
}
}  // namespace vl::user::detail

LRESULT CallNextHookEx(HHOOK hhk, int code, WPARAM wParam, LPARAM lParam) {
  auto& s = state();
  for (size_t i = 0; i < s.hooks.size(); ++i) {
    if (s.hooks[i].handle == hhk) return callHookFrom(i, s.hooks[i].type, code, wParam, lParam);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Creation.

namespace vl::user::detail {
LRESULT callHooks(int type, int code, WPARAM wParam, LPARAM lParam);

namespace {

void insertZOrder(Window& w, HWND after) {
  auto& s = state();
  std::vector<HWND>* list;
  if (w.parent) {
    list = &own(w.parent)->children;
  } else {
    list = &s.topLevels;
  }
  auto pos = list->begin();
  if (!w.parent) {
    // Within the band of topmost windows or below it.
    const bool topmost = (w.exStyle & WS_EX_TOPMOST) != 0;
    if (!topmost) {
      while (pos != list->end()) {
        Window* o = find(*pos);
        if (!o || !(o->exStyle & WS_EX_TOPMOST)) break;
        ++pos;
      }
    }
  }
  if (after == HWND_BOTTOM) {
    pos = list->end();
    if (!w.parent && (w.exStyle & WS_EX_TOPMOST)) {
      pos = list->begin();
      while (pos != list->end()) {
        Window* o = find(*pos);
        if (!o || !(o->exStyle & WS_EX_TOPMOST)) break;
        ++pos;
      }
    }
  } else if (after && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
    auto it = std::find(list->begin(), list->end(), after);
    if (it != list->end()) pos = it + 1;
  }
  list->insert(pos, w.hwnd);
}

}  // namespace

void removeFromZOrder(HWND hwnd) {
  auto& s = state();
  Window* w = find(hwnd);
  std::vector<HWND>* list = &s.topLevels;
  if (w && w->parent) {
    Window* p = own(w->parent);
    if (!p) return;
    list = &p->children;
  }
  list->erase(std::remove(list->begin(), list->end(), hwnd), list->end());
}

// Puts a top-level window first in its band, with the windows it owns above it.
void bringToTop(HWND hwnd) {
  Window* w = own(hwnd);
  if (!w) return;
  if (w->parent) {
    auto& list = own(w->parent)->children;
    if (!list.empty() && list.front() == hwnd) return;
    list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
    list.insert(list.begin(), hwnd);
    notifyChanged(hwnd, kChangeZOrder);
    return;
  }
  auto& s = state();
  std::vector<HWND> before = s.topLevels;
  std::vector<HWND> group{hwnd};
  // Owned windows (and theirs) travel with their owner, staying above it.
  for (size_t i = 0; i < group.size(); ++i)
    for (HWND h : s.topLevels) {
      Window* o = own(h);
      if (o && o->owner == group[i] && std::find(group.begin(), group.end(), h) == group.end())
        group.push_back(h);
    }
  for (HWND h : group) s.topLevels.erase(std::remove(s.topLevels.begin(), s.topLevels.end(), h), s.topLevels.end());
  // Re-insert owner first, then the owned ones above it.
  for (HWND h : group) insertZOrder(*own(h), HWND_TOP);
  if (s.topLevels != before)
    for (HWND h : group) notifyChanged(h, kChangeZOrder);
}

}  // namespace vl::user::detail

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

// ---------------------------------------------------------------------------------------------
// Destruction.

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

// ---------------------------------------------------------------------------------------------
// Window procedures and longs.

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

// ---------------------------------------------------------------------------------------------
// Properties.

namespace {
std::string propKey(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(name));
  return upper(name);
}
}  // namespace

namespace vl::user::detail {
std::string upperName(std::string_view s) { return upper(s); }
}  // namespace vl::user::detail

BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data) {
  Window* w = own(hwnd);
  if (!w || !name) return FALSE;
  w->props[propKey(name)] = data;
  return TRUE;
}

HANDLE GetPropA(HWND hwnd, LPCSTR name) {
  Window* w = own(hwnd);
  if (!w || !name) return nullptr;
  auto it = w->props.find(propKey(name));
  return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemovePropA(HWND hwnd, LPCSTR name) {
  Window* w = own(hwnd);
  if (!w || !name) return nullptr;
  auto it = w->props.find(propKey(name));
  if (it == w->props.end()) return nullptr;
  HANDLE h = it->second;
  w->props.erase(it);
  return h;
}

// ---------------------------------------------------------------------------------------------
// The window tree.

BOOL IsWindow(HWND hwnd) {
  Window* w = find(hwnd);
  if (!w) return FALSE;
  if (w->foreign) {
    if (w->foreignGone || !w->provider) return FALSE;
    if (!w->provider->exists()) {
      w->foreignGone = true;
      w->provider.reset();
      return FALSE;
    }
  }
  return TRUE;
}

BOOL IsChild(HWND parent, HWND hwnd) {
  Window* w = own(hwnd);
  while (w && w->parent) {
    if (w->parent == parent) return TRUE;
    w = own(w->parent);
  }
  return FALSE;
}

HWND GetParent(HWND hwnd) {
  Window* w = own(hwnd);
  if (!w) return nullptr;
  if (w->style & WS_CHILD) return w->parent;
  if (w->style & WS_POPUP) return w->owner;
  return nullptr;
}

namespace {
const std::vector<HWND>* siblingsOf(const Window& w) {
  if (w.parent) {
    Window* p = own(w.parent);
    return p ? &p->children : nullptr;
  }
  return &state().topLevels;
}
}  // namespace

HWND GetWindow(HWND hwnd, UINT cmd) {
  Window* w = own(hwnd);
  if (!w) return nullptr;
  if (cmd == GW_OWNER) return w->parent ? nullptr : w->owner;
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (cmd == GW_ENABLEDPOPUP) {
    for (HWND h : state().topLevels) {
      Window* o = own(h);
      if (o && o->owner == hwnd && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) return h;
    }
    return nullptr;
  }
  const std::vector<HWND>* sib = siblingsOf(*w);
  if (!sib || sib->empty()) return nullptr;
  auto it = std::find(sib->begin(), sib->end(), hwnd);
  switch (cmd) {
    case GW_HWNDFIRST: return sib->front();
    case GW_HWNDLAST: return sib->back();
    case GW_HWNDNEXT: return (it == sib->end() || it + 1 == sib->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == sib->end() || it == sib->begin()) ? nullptr : *(it - 1);
    default: return nullptr;
  }
}

HWND GetLastActivePopup(HWND hwnd) {
  Window* w = own(hwnd);
  if (!w) return nullptr;
  auto& s = state();
  if (s.active) {
    Window* a = own(s.active);
    for (Window* o = a; o; o = own(o->owner))
      if (o->owner == hwnd && (a->style & WS_VISIBLE)) return s.active;
  }
  return hwnd;
}

HWND GetDlgItem(HWND dlg, int id) {
  Window* w = own(dlg);
  if (!w) return nullptr;
  for (HWND c : w->children) {
    Window* cw = own(c);
    if (cw && static_cast<int>(cw->id) == id) return c;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  Window* w = own(hwnd);
  if (!w || !w->parent) return 0;
  return static_cast<int>(w->id);
}

// ---------------------------------------------------------------------------------------------
// Text.

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!own(hwnd)) return FALSE;
  return send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int max) {
  if (!buffer || max <= 0) return 0;
  Window* w = find(hwnd);
  if (!w) {
    buffer[0] = '\0';
    return 0;
  }
  if (w->foreign) {
    std::string t = (w->provider && !w->foreignGone) ? w->provider->text() : std::string();
    int n = std::min<int>(static_cast<int>(t.size()), max - 1);
    std::memcpy(buffer, t.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
  }
  buffer[0] = '\0';
  return static_cast<int>(send(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) {
  Window* w = find(hwnd);
  if (!w) return 0;
  if (w->foreign) return (w->provider && !w->foreignGone) ? static_cast<int>(w->provider->text().size()) : 0;
  return static_cast<int>(send(hwnd, WM_GETTEXTLENGTH, 0, 0));
}
