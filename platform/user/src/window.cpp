// Window handles: the one state, a window found by its handle, and what every other part asks of one.
#include <strings.h>

#include "state.h"

namespace vl::user::detail {

// The State is allocated once and never deleted, so code that runs during static destruction can
// still reach it. The classes are registered outside the static initializer because registerClass
// calls state() again, which must not happen while s is still being initialized. classesReady is
// set before the call so that this inner call returns at once instead of recursing.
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

// Returns a pointer into the table, which owns the Window. It dangles once freeTree erases the
// entry, so look the handle up again after anything that can run a window procedure or a hook.
// Foreign windows are found too; own() filters them out.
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

// The usual test after a message or hook: false once the handler has destroyed the window, and
// false for foreign windows as well.
bool alive(HWND hwnd) { return own(hwnd) != nullptr; }

// The counter only moves forward here, so the handle of a destroyed window is not handed out again
// and a stale handle simply fails to be found.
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

std::string upperName(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// Climbs parent links, not owner links, so an owned dialog is its own top level. If a parent is
// not in the table, the last window reached is the answer; an unknown handle gives null.
HWND topLevelOf(HWND hwnd) {
  Window* w = find(hwnd);
  while (w && w->parent) {
    Window* p = find(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->hwnd : nullptr;
}

// Changes made before CreateWindowExA sets created are dropped, so the backend hears nothing of a
// window ahead of windowCreated.
void notifyChanged(HWND hwnd, unsigned changes) {
  Window* w = own(hwnd);
  if (!w || !w->created) return;
  backendRef().windowChanged(hwnd, changes);
}

// The receiving procedure may destroy windows, including hwnd itself, so a Window pointer taken
// before this call has to be fetched again afterwards.
LRESULT send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return SendMessageA(hwnd, msg, wParam, lParam);
}

}  // namespace vl::user::detail
