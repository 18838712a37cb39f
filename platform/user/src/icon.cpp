// Icons from the module's icon groups, the standard icons and cursors.
#include <cstring>

#include "base/codepage.h"
#include "kernel/resources.h"
#include "state.h"

using namespace vl::user::detail;

namespace {

enum Kind { kStandardIcon = 1, kStandardCursor = 2, kModuleIcon = 3 };

struct Standard {
  WORD id;
  const char* name;
};

constexpr Standard kIcons[] = {{32512, "application"}, {32513, "hand"},     {32514, "question"},
                               {32515, "exclamation"}, {32516, "asterisk"}, {32517, "winlogo"},
                               {32518, "shield"}};
constexpr Standard kCursors[] = {{32512, "arrow"},   {32513, "ibeam"},     {32514, "wait"},    {32515, "cross"},
                                 {32516, "uparrow"}, {32640, "size"},      {32641, "icon"},    {32642, "sizenwse"},
                                 {32643, "sizenesw"}, {32644, "sizewe"},   {32645, "sizens"},  {32646, "sizeall"},
                                 {32648, "no"},      {32649, "hand"},      {32650, "appstarting"}, {32651, "help"}};

HICON newIcon(Icon icon) {
  auto& s = state();
  HICON h = reinterpret_cast<HICON>(s.nextIcon);
  s.nextIcon += 4;
  s.icons.emplace(h, std::make_unique<Icon>(std::move(icon)));
  return h;
}

HICON standardHandle(Kind kind, LPCSTR id) {
  if (!IS_INTRESOURCE(id)) return nullptr;
  WORD n = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(id));
  const char* name = nullptr;
  if (kind == kStandardIcon) {
    for (const auto& s : kIcons)
      if (s.id == n) name = s.name;
  } else {
    for (const auto& s : kCursors)
      if (s.id == n) name = s.name;
  }
  if (!name) return nullptr;
  auto& s = state();
  auto key = std::make_pair(static_cast<int>(kind), static_cast<std::uintptr_t>(n));
  auto it = s.sharedIcons.find(key);
  if (it != s.sharedIcons.end() && s.icons.count(it->second)) return it->second;
  Icon icon;
  icon.shared = true;
  icon.cursor = kind == kStandardCursor;
  icon.standardName = name;
  icon.width = icon.height = 32;
  HICON h = newIcon(std::move(icon));
  s.sharedIcons[key] = h;
  return h;
}

bool isModule(HINSTANCE inst) { return inst == nullptr || inst == vl::kernel::moduleInstance(); }

std::optional<std::vector<vl::kernel::IconImage>> loadGroup(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return vl::kernel::loadIconGroup(static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)));
  if (name[0] == '#') {
    char* end = nullptr;
    unsigned long v = std::strtoul(name + 1, &end, 10);
    if (end && !*end && v <= 0xFFFF) return vl::kernel::loadIconGroup(static_cast<WORD>(v));
  }
  return vl::kernel::loadIconGroup(vl::kernel::ResName::string(vl::base::ansiToUtf16(name)));
}

// An icon made from a module group: every image kept, its size the one asked for.
HICON moduleIcon(LPCSTR name, int cx, int cy, bool shared) {
  auto& s = state();
  std::pair<int, std::uintptr_t> key{0, 0};
  if (shared && IS_INTRESOURCE(name)) {
    key = {kModuleIcon * 0x10000 + cx, reinterpret_cast<std::uintptr_t>(name) | (static_cast<std::uintptr_t>(cy) << 16)};
    auto it = s.sharedIcons.find(key);
    if (it != s.sharedIcons.end() && s.icons.count(it->second)) return it->second;
  }
  auto group = loadGroup(name);
  if (!group || group->empty()) return nullptr;
  Icon icon;
  icon.shared = shared;
  if (cx == 0 || cy == 0) {
    auto pick = vl::kernel::chooseIconImage(*group, 32, 32);
    cx = pick ? (*group)[*pick].width : 32;
    cy = pick ? (*group)[*pick].height : 32;
  }
  icon.width = cx;
  icon.height = cy;
  for (const auto& img : *group) {
    vl::user::IconImage out;
    out.width = img.width;
    out.height = img.height;
    out.bitCount = img.bitCount;
    out.data.assign(img.data.begin(), img.data.end());
    icon.images.push_back(std::move(out));
  }
  HICON h = newIcon(std::move(icon));
  if (shared && IS_INTRESOURCE(name)) s.sharedIcons[key] = h;
  return h;
}

}  // namespace

namespace vl::user::detail {
HICON standardIcon(LPCSTR id) { return standardHandle(kStandardIcon, id); }
HCURSOR standardCursor(LPCSTR id) { return reinterpret_cast<HCURSOR>(standardHandle(kStandardCursor, id)); }
}  // namespace vl::user::detail

// A NULL instance names the system's icons only, as on Windows: the program's own come from
// its module's handle.
HICON LoadIconA(HINSTANCE inst, LPCSTR name) {
  if (!name) return nullptr;
  if (!inst) return standardIcon(name);
  if (!isModule(inst)) return nullptr;
  return moduleIcon(name, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), true);
}

HCURSOR LoadCursorA(HINSTANCE inst, LPCSTR name) {
  if (!name) return nullptr;
  if (!inst) return standardCursor(name);
  return nullptr;  // the module carries no cursors
}

HANDLE LoadImageA(HINSTANCE inst, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  if (!name || (flags & LR_LOADFROMFILE)) return nullptr;
  if (type == IMAGE_CURSOR) return inst ? nullptr : standardCursor(name);
  if (type != IMAGE_ICON) return nullptr;
  if (!inst) return standardIcon(name);
  if (!isModule(inst)) return nullptr;
  if (flags & LR_DEFAULTSIZE) {
    if (!cx) cx = GetSystemMetrics(SM_CXICON);
    if (!cy) cy = GetSystemMetrics(SM_CYICON);
  }
  return moduleIcon(name, cx, cy, (flags & LR_SHARED) != 0);
}

BOOL DestroyIcon(HICON h) {
  auto& icons = state().icons;
  auto it = icons.find(h);
  if (it == icons.end()) return FALSE;
  // Shared icons belong to the system and stay.
  if (!it->second->shared) icons.erase(it);
  return TRUE;
}

namespace vl::user {

std::vector<IconImage> iconImages(HICON icon) {
  auto& icons = detail::state().icons;
  auto it = icons.find(icon);
  if (it == icons.end()) return {};
  return it->second->images;
}

std::string standardIconName(HICON icon) {
  auto& icons = detail::state().icons;
  auto it = icons.find(icon);
  if (it == icons.end() || it->second->cursor) return {};
  return it->second->standardName;
}

std::string standardCursorName(HCURSOR cursor) {
  auto& icons = detail::state().icons;
  auto it = icons.find(reinterpret_cast<HICON>(cursor));
  if (it == icons.end() || !it->second->cursor) return {};
  return it->second->standardName;
}

SIZE iconSize(HICON icon) {
  auto& icons = detail::state().icons;
  auto it = icons.find(icon);
  if (it == icons.end()) return SIZE{0, 0};
  return SIZE{it->second->width, it->second->height};
}

}  // namespace vl::user
