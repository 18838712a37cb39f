// Menus, the system menu and popup tracking.
#include <algorithm>
#include <cstring>

#include "state.h"

using namespace vl::user::detail;
using vl::user::ShowState;

namespace {

Menu* menuOf(HMENU h) {
  if (!h) return nullptr;
  auto& menus = state().menus;
  auto it = menus.find(h);
  return it == menus.end() ? nullptr : it->second.get();
}

HMENU newMenu(bool popup) {
  auto& s = state();
  HMENU h = reinterpret_cast<HMENU>(s.nextMenu);
  s.nextMenu += 4;
  auto m = std::make_unique<Menu>();
  m->popup = popup;
  s.menus.emplace(h, std::move(m));
  return h;
}

constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;
constexpr UINT kTypeBits = MF_SEPARATOR | MF_POPUP | MF_BITMAP | MF_OWNERDRAW | MF_MENUBARBREAK | MF_MENUBREAK |
                           MF_RIGHTJUSTIFY;

MenuItem makeItem(UINT flags, UINT_PTR id, LPCSTR text) {
  MenuItem item;
  item.flags = flags & (kStateBits | kTypeBits);
  if (flags & MF_POPUP) {
    item.popup = reinterpret_cast<HMENU>(id);
    item.id = id;
  } else {
    item.id = id;
  }
  if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text) item.text = text;
  return item;
}

// The item an id or a position names, searching submenus for ids.
struct Found {
  Menu* menu = nullptr;
  size_t index = 0;
};

Found findItem(HMENU h, UINT which, UINT flags, int depth = 0) {
  Menu* m = menuOf(h);
  if (!m || depth > 16) return {};
  if (flags & MF_BYPOSITION) {
    if (which >= m->items.size()) return {};
    return Found{m, which};
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == which) return Found{m, i};
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    if (m->items[i].flags & MF_POPUP) {
      Found f = findItem(m->items[i].popup, which, flags, depth + 1);
      if (f.menu) return f;
    }
  }
  return {};
}

bool hasCommand(HMENU h, UINT id) {
  Found f = findItem(h, id, MF_BYCOMMAND);
  return f.menu && !(f.menu->items[f.index].flags & (MF_GRAYED | MF_DISABLED));
}

void destroyMenuTree(HMENU h, int depth) {
  auto& menus = state().menus;
  auto it = menus.find(h);
  if (it == menus.end() || depth > 16) return;
  std::unique_ptr<Menu> m = std::move(it->second);
  menus.erase(it);
  for (const MenuItem& item : m->items)
    if (item.flags & MF_POPUP) destroyMenuTree(item.popup, depth + 1);
}

void menuChanged(HMENU h) {
  Menu* m = menuOf(h);
  if (m && m->system && m->systemOwner) notifyChanged(m->systemOwner, kChangeMenu);
  for (auto& [hwnd, w] : state().windows)
    if (!w->foreign && w->menu == h) notifyChanged(hwnd, kChangeMenu);
}

void refreshSystemMenu(HWND hwnd) {
  Window* w = own(hwnd);
  if (!w || !w->sysMenu) return;
  Menu* m = menuOf(w->sysMenu);
  if (!m) return;
  bool changed = false;
  auto set = [&](UINT id, bool enabled) {
    for (MenuItem& it : m->items)
      if (!(it.flags & (MF_POPUP | MF_SEPARATOR)) && it.id == id) {
        UINT f = enabled ? (it.flags & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) : (it.flags | MF_GRAYED);
        if (f != it.flags) {
          it.flags = f;
          changed = true;
        }
      }
  };
  ShowState st = w->showState;
  set(SC_RESTORE, st != ShowState::Normal);
  set(SC_MOVE, st != ShowState::Maximized);
  set(SC_SIZE, (w->style & WS_THICKFRAME) && st == ShowState::Normal);
  set(SC_MINIMIZE, (w->style & WS_MINIMIZEBOX) && st != ShowState::Minimized);
  set(SC_MAXIMIZE, (w->style & WS_MAXIMIZEBOX) && st != ShowState::Maximized);
  set(SC_CLOSE, !(w->cls && (w->cls->style & CS_NOCLOSE)));
  if (changed) notifyChanged(hwnd, kChangeMenu);
}

}  // namespace

namespace vl::user::detail {

HMENU systemMenuFor(HWND hwnd, bool create) {
  Window* w = own(hwnd);
  if (!w || !(w->style & WS_SYSMENU) || (w->style & WS_CHILD)) return nullptr;
  if (!w->sysMenu && create) {
    HMENU h = newMenu(true);
    Menu* m = menuOf(h);
    m->system = true;
    m->systemOwner = hwnd;
    if (w->style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
      m->items.push_back(makeItem(MF_STRING, SC_RESTORE, "&Restore"));
      m->items.push_back(makeItem(MF_STRING, SC_MOVE, "&Move"));
      m->items.push_back(makeItem(MF_STRING, SC_SIZE, "&Size"));
      m->items.push_back(makeItem(MF_STRING, SC_MINIMIZE, "Mi&nimize"));
      m->items.push_back(makeItem(MF_STRING, SC_MAXIMIZE, "Ma&ximize"));
      m->items.push_back(makeItem(MF_SEPARATOR, 0, nullptr));
    } else {
      // Dialog frames: the short system menu.
      m->items.push_back(makeItem(MF_STRING, SC_MOVE, "&Move"));
    }
    m->items.push_back(makeItem(MF_STRING, SC_CLOSE, "&Close\tAlt+F4"));
    for (MenuItem& it : m->items)
      if (it.id == SC_CLOSE) it.flags |= MF_DEFAULT;
    w->sysMenu = h;
  }
  refreshSystemMenu(hwnd);
  return w->sysMenu;
}

void destroySystemMenu(HWND hwnd) {
  Window* w = own(hwnd);
  if (!w || !w->sysMenu) return;
  destroyMenuTree(w->sysMenu, 0);
  w->sysMenu = nullptr;
}

UINT trackMenu(HMENU menu, UINT flags, POINT pt, HWND owner, bool system) {
  if (!menuOf(menu) || !alive(owner)) return 0;
  send(owner, WM_ENTERMENULOOP, system ? TRUE : FALSE, 0);
  send(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  send(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, system ? 1 : 0));
  if (system) refreshSystemMenu(owner);
  UINT id = 0;
  if (menuOf(menu) && alive(owner)) id = backendRef().trackPopupMenu(menu, flags, pt, owner);
  if (alive(owner)) send(owner, WM_EXITMENULOOP, system ? TRUE : FALSE, 0);
  if (id && !hasCommand(menu, id)) id = 0;
  return id;
}

void resetMenusAndIcons() {
  auto& s = state();
  s.menus.clear();
  s.icons.clear();
  s.sharedIcons.clear();
}

}  // namespace vl::user::detail

HMENU CreateMenu() { return newMenu(false); }
HMENU CreatePopupMenu() { return newMenu(true); }

BOOL DestroyMenu(HMENU h) {
  if (!menuOf(h)) return FALSE;
  for (auto& [hwnd, w] : state().windows)
    if (!w->foreign && w->sysMenu == h) w->sysMenu = nullptr;
  destroyMenuTree(h, 0);
  return TRUE;
}

BOOL IsMenu(HMENU h) { return menuOf(h) ? TRUE : FALSE; }

BOOL AppendMenuA(HMENU h, UINT flags, UINT_PTR id, LPCSTR text) {
  Menu* m = menuOf(h);
  if (!m) return FALSE;
  if ((flags & MF_POPUP) && !menuOf(reinterpret_cast<HMENU>(id))) return FALSE;
  m->items.push_back(makeItem(flags, id, text));
  menuChanged(h);
  return TRUE;
}

int GetMenuItemCount(HMENU h) {
  Menu* m = menuOf(h);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU h, int pos) {
  Menu* m = menuOf(h);
  if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return static_cast<UINT>(-1);
  const MenuItem& it = m->items[static_cast<size_t>(pos)];
  if (it.flags & MF_POPUP) return static_cast<UINT>(-1);
  return static_cast<UINT>(it.id);
}

int GetMenuStringA(HMENU h, UINT item, LPSTR buffer, int max, UINT flags) {
  Found f = findItem(h, item, flags);
  if (!f.menu) {
    if (buffer && max > 0) buffer[0] = '\0';
    return 0;
  }
  const std::string& t = f.menu->items[f.index].text;
  if (!buffer || max <= 0) return static_cast<int>(t.size());
  int n = std::min<int>(static_cast<int>(t.size()), max - 1);
  std::memcpy(buffer, t.data(), static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

UINT GetMenuState(HMENU h, UINT item, UINT flags) {
  Found f = findItem(h, item, flags);
  if (!f.menu) return static_cast<UINT>(-1);
  const MenuItem& it = f.menu->items[f.index];
  if (it.flags & MF_POPUP) {
    Menu* sub = menuOf(it.popup);
    UINT count = sub ? static_cast<UINT>(sub->items.size()) : 0;
    return (count << 8) | (it.flags & 0xFF);
  }
  return it.flags;
}

HMENU GetSubMenu(HMENU h, int pos) {
  Menu* m = menuOf(h);
  if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return nullptr;
  const MenuItem& it = m->items[static_cast<size_t>(pos)];
  return (it.flags & MF_POPUP) ? it.popup : nullptr;
}

DWORD CheckMenuItem(HMENU h, UINT item, UINT check) {
  Found f = findItem(h, item, check);
  if (!f.menu) return static_cast<DWORD>(-1);
  UINT& fl = f.menu->items[f.index].flags;
  DWORD old = fl & MF_CHECKED;
  fl = (fl & ~static_cast<UINT>(MF_CHECKED)) | (check & MF_CHECKED);
  menuChanged(h);
  return old;
}

BOOL TrackPopupMenu(HMENU h, UINT flags, int x, int y, int, HWND hwnd, const RECT*) {
  if (!menuOf(h) || !own(hwnd)) return FALSE;
  bool system = menuOf(h)->system;
  UINT id = trackMenu(h, flags, POINT{x, y}, hwnd, system);
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(id);
  if (id && !(flags & TPM_NONOTIFY) && alive(hwnd))
    PostMessageA(hwnd, system ? WM_SYSCOMMAND : WM_COMMAND, id, 0);
  return id ? TRUE : FALSE;
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  if (revert) {
    destroySystemMenu(hwnd);
    notifyChanged(hwnd, kChangeMenu);
    return nullptr;
  }
  return systemMenuFor(hwnd, true);
}

namespace vl::user {
HMENU systemMenu(HWND hwnd) { return detail::systemMenuFor(hwnd, true); }
}  // namespace vl::user
