// The user's input turned into window messages.
#include <algorithm>
#include <iterator>

#include "state.h"
#include "user/input.h"

using namespace vl::user::detail;

namespace vl::user::input {

namespace {

// The keys as the devices hold them now; GetKeyState follows the messages as they are taken.
bool physical[256] = {};

bool accepts(HWND hwnd) {
  for (Window* w = own(hwnd); w; w = w->parent ? own(w->parent) : nullptr)
    if (w->style & WS_DISABLED) return false;
  return own(hwnd) != nullptr;
}

LPARAM keyLParam(bool down, bool alt) {
  LPARAM l = 1;
  if (alt) l |= 1L << 29;
  if (!down) l |= (1L << 30) | (1L << 31);
  return static_cast<LPARAM>(static_cast<DWORD>(l));
}

void key(UINT vk, bool down) {
  vk &= 0xFF;
  physical[vk] = down;
  auto& s = state();
  bool alt = physical[VK_MENU] || (vk == VK_MENU && down);
  bool sys = (alt && !physical[VK_CONTROL]) || vk == VK_F10 || vk == VK_MENU;
  HWND target = s.focus;
  if (!target) {
    target = s.active;
    sys = true;  // without a focus, keys go to the active window as system keys
  }
  if (!target || !accepts(target)) return;
  UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  PostMessageA(target, msg, vk, keyLParam(down, alt));
}

WORD mouseKeys() {
  WORD k = 0;
  if (physical[VK_LBUTTON]) k |= MK_LBUTTON;
  if (physical[VK_RBUTTON]) k |= MK_RBUTTON;
  if (physical[VK_MBUTTON]) k |= MK_MBUTTON;
  if (physical[VK_SHIFT]) k |= MK_SHIFT;
  if (physical[VK_CONTROL]) k |= MK_CONTROL;
  return k;
}

// The window a point in `target`'s client area really reaches: windows that are transparent
// to hit testing (statics without SS_NOTIFY, group boxes) pass it to their parent.
HWND resolve(HWND target, POINT* client) {
  POINT screen = *client;
  ClientToScreen(target, &screen);
  HWND h = target;
  while (h && own(h) && own(h)->parent) {
    LRESULT hit = send(h, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    if (hit != HTTRANSPARENT) break;
    h = own(h) ? own(h)->parent : nullptr;
  }
  if (!h || !own(h)) return nullptr;
  auto& s = state();
  if (s.capture && alive(s.capture)) h = s.capture;
  *client = screen;
  ScreenToClient(h, client);
  s.cursorPos = screen;
  return h;
}

void setHover(HWND h) {
  auto& s = state();
  if (s.hover == h) return;
  HWND old = s.hover;
  s.hover = h;
  if (Window* o = own(old); o && (o->trackFlags & TME_LEAVE)) {
    o->trackFlags &= ~static_cast<DWORD>(TME_LEAVE);
    PostMessageA(old, WM_MOUSELEAVE, 0, 0);
  }
}

}  // namespace

void keyDown(UINT vk) { key(vk, true); }
void keyUp(UINT vk) { key(vk, false); }

void pressKey(UINT vk, bool shift, bool ctrl, bool alt) {
  if (shift) keyDown(VK_SHIFT);
  if (ctrl) keyDown(VK_CONTROL);
  if (alt) keyDown(VK_MENU);
  keyDown(vk);
  keyUp(vk);
  if (alt) keyUp(VK_MENU);
  if (ctrl) keyUp(VK_CONTROL);
  if (shift) keyUp(VK_SHIFT);
}

void typeText(std::string_view text) {
  auto& s = state();
  HWND target = s.focus ? s.focus : s.active;
  if (!target || !accepts(target)) return;
  for (char c : text) PostMessageA(target, WM_CHAR, static_cast<BYTE>(c), 1);
}

void mouseMove(HWND target, POINT client) {
  HWND h = resolve(target, &client);
  if (!h) return;
  setHover(h);
  if (!accepts(h)) return;
  send(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  if (alive(h)) PostMessageA(h, WM_MOUSEMOVE, mouseKeys(), MAKELPARAM(client.x, client.y));
}

void mouseButton(HWND target, POINT client, Button button, bool down) {
  HWND h = resolve(target, &client);
  if (!h) return;
  setHover(h);
  UINT vk = button == Button::Left ? VK_LBUTTON : button == Button::Right ? VK_RBUTTON : VK_MBUTTON;
  physical[vk] = down;
  if (!accepts(h)) return;  // the owner of a modal dialog takes no clicks
  UINT base = button == Button::Left ? WM_LBUTTONDOWN : button == Button::Right ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
  UINT msg = down ? base : base + 1;
  if (down) {
    HWND top = topLevelOf(h);
    if (top != state().active) {
      LRESULT r = send(h, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(HTCLIENT, msg));
      if (!alive(h)) return;
      if (r != MA_NOACTIVATE && r != MA_NOACTIVATEANDEAT) SetActiveWindow(top);
      if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT) return;
      if (!alive(h)) return;
    }
  }
  PostMessageA(h, msg, mouseKeys(), MAKELPARAM(client.x, client.y));
}

void click(HWND target) {
  RECT r;
  if (!GetClientRect(target, &r)) return;
  POINT p{r.right / 2, r.bottom / 2};
  mouseButton(target, p, Button::Left, true);
  mouseButton(target, p, Button::Left, false);
}

void mouseLeave(HWND target) {
  if (state().hover == target || IsChild(target, state().hover)) setHover(nullptr);
}

void closeBox(HWND topLevel) {
  if (!accepts(topLevel)) return;
  POINT p = state().cursorPos;
  PostMessageA(topLevel, WM_SYSCOMMAND, SC_CLOSE, MAKELPARAM(p.x, p.y));
}

void systemCommand(HWND topLevel, UINT command) {
  if (!accepts(topLevel)) return;
  PostMessageA(topLevel, WM_SYSCOMMAND, command, 0);
}

void desktopSetRect(HWND topLevel, RECT r, bool interactive) {
  Window* w = own(topLevel);
  if (!w) return;
  if (!interactive) {
    SetWindowPos(topLevel, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  RECT old = windowRectScreen(*w);
  bool sizing = (r.right - r.left) != (old.right - old.left) || (r.bottom - r.top) != (old.bottom - old.top);
  send(topLevel, WM_ENTERSIZEMOVE, 0, 0);
  if (!alive(topLevel)) return;
  if (sizing)
    send(topLevel, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&r));
  else
    send(topLevel, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
  if (!alive(topLevel)) return;
  SetWindowPos(topLevel, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  if (alive(topLevel)) send(topLevel, WM_EXITSIZEMOVE, 0, 0);
}

void desktopActivate(HWND topLevel) {
  Window* w = own(topLevel);
  if (!w) return;
  if (w->style & WS_DISABLED) {
    // The owner of a modal window: the modal window comes forward instead.
    if (HWND popup = GetWindow(topLevel, GW_ENABLEDPOPUP)) SetActiveWindow(popup);
    return;
  }
  SetActiveWindow(topLevel);
}

void desktopShowState(HWND topLevel, int nCmdShow) {
  if (own(topLevel)) ShowWindow(topLevel, nCmdShow);
}

}  // namespace vl::user::input

namespace vl::user::detail {
void resetInputState() { std::fill(std::begin(vl::user::input::physical), std::end(vl::user::input::physical), false); }
}  // namespace vl::user::detail
