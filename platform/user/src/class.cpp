// Window classes: the system's and the program's, registered, found by name or atom, and unregistered.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "state.h"

namespace vl::user::detail {

namespace {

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
