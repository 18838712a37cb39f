// The window tree: siblings' z-order (top-level windows within their topmost band), parents, owners.
#include <algorithm>

#include "state.h"

namespace vl::user::detail {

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

using namespace vl::user::detail;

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
