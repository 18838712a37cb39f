// Read access to the window system's state.
#include <sstream>

#include "state.h"

namespace vl::user {

using detail::own;
using detail::state;

std::optional<WindowState> windowState(HWND hwnd) {
  detail::Window* w = detail::find(hwnd);
  if (!w) return std::nullopt;
  WindowState st;
  st.hwnd = hwnd;
  if (w->foreign) {
    st.foreign = true;
    if (IsWindow(hwnd)) {
      st.windowRect = w->provider->windowRect();
      st.visible = st.shown = w->provider->isVisible();
      st.enabled = true;
      st.text = w->provider->text();
    }
    return st;
  }
  st.className = w->cls ? w->cls->name : std::string();
  st.text = w->text.str();
  st.style = w->style;
  st.exStyle = w->exStyle;
  st.id = w->parent ? static_cast<int>(w->id) : 0;
  st.parent = w->parent;
  st.owner = w->owner;
  st.windowRect = detail::windowRectScreen(*w);
  st.clientRect = detail::clientRect(*w);
  POINT o = detail::clientOriginScreen(*w);
  st.clientScreenRect = st.clientRect;
  OffsetRect(&st.clientScreenRect, o.x, o.y);
  st.visible = (w->style & WS_VISIBLE) != 0;
  st.shown = IsWindowVisible(hwnd) != FALSE;
  st.enabled = !(w->style & WS_DISABLED);
  st.topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
  st.isDialog = w->dialog != nullptr;
  st.isMessageBox = w->dialog && w->dialog->messageBox;
  st.showState = w->showState;
  st.iconBig = w->iconBig;
  st.iconSmall = w->iconSmall;
  st.controlIcon = w->controlIcon;
  st.font = w->font;
  st.menu = w->menu;
  if (w->edit) {
    st.selStart = std::min(w->edit->anchor, w->edit->caret);
    st.selEnd = std::max(w->edit->anchor, w->edit->caret);
  }
  if (w->button) {
    st.pushed = (w->button->state & BST_PUSHED) != 0;
    st.checked = w->button->state & 3u;
  }
  if (detail::isClass(*w, "Button")) st.defaultButton = (w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  st.scrollBarsDisabled[0] = w->scrollDisabled[0];
  st.scrollBarsDisabled[1] = w->scrollDisabled[1];
  return st;
}

std::string_view windowTextView(HWND hwnd) {
  detail::Window* w = own(hwnd);
  return w ? w->text.view() : std::string_view();
}

std::optional<EditSelection> editSelection(HWND hwnd) {
  detail::Window* w = own(hwnd);
  if (!w || !w->edit) return std::nullopt;
  return EditSelection{w->edit->anchor, w->edit->caret};
}

std::vector<HWND> topLevelWindows() { return state().topLevels; }

std::vector<HWND> childWindows(HWND parent) {
  detail::Window* w = own(parent);
  return w ? w->children : std::vector<HWND>{};
}

HWND focusWindow() { return state().focus; }
HWND activeWindow() { return state().active; }

std::vector<MenuItemState> menuItems(HMENU menu) {
  auto& menus = state().menus;
  auto it = menus.find(menu);
  if (it == menus.end()) return {};
  std::vector<MenuItemState> out;
  for (const auto& item : it->second->items) out.push_back(MenuItemState{item.flags, item.id, item.text, item.popup});
  return out;
}

std::optional<FontInfo> fontInfo(HFONT font) {
  auto& fonts = state().fonts;
  auto it = fonts.find(font);
  if (it == fonts.end()) return std::nullopt;
  const detail::Font& f = it->second;
  return FontInfo{f.face, f.pointSize, f.weight, f.italic, f.charset, f.baseX, f.baseY};
}

namespace {

void dump(std::ostringstream& out, HWND h, int depth) {
  auto st = windowState(h);
  if (!st) return;
  out << std::string(static_cast<size_t>(depth) * 2, ' ') << h << ' ' << st->className;
  if (st->parent) out << " id=" << st->id;
  out << " \"" << st->text.substr(0, 60) << (st->text.size() > 60 ? "..." : "") << "\"";
  const RECT& r = st->windowRect;
  out << " [" << r.left << ',' << r.top << ' ' << (r.right - r.left) << 'x' << (r.bottom - r.top) << ']';
  out << " client " << st->clientRect.right << 'x' << st->clientRect.bottom;
  out << std::hex << " style=0x" << st->style << " ex=0x" << st->exStyle << std::dec;
  if (!st->visible) out << " hidden";
  if (!st->enabled) out << " disabled";
  if (h == focusWindow()) out << " focus";
  if (h == activeWindow()) out << " active";
  if (st->owner) out << " owner=" << st->owner;
  out << '\n';
  for (HWND c : childWindows(h)) dump(out, c, depth + 1);
}

}  // namespace

std::string dumpWindowTree() {
  std::ostringstream out;
  for (HWND h : topLevelWindows()) dump(out, h, 0);
  return out.str();
}

}  // namespace vl::user
