// Sending and posting, the thread's queue, timers, watched descriptors and the one wait.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "state.h"

namespace vl::user {

namespace {

class SteadyClock final : public Clock {
 public:
  Millis now() const override {
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
  }
};

}  // namespace

Clock& steadyClock() {
  static SteadyClock clock;
  return clock;
}

Clock& Backend::clock() { return steadyClock(); }

std::vector<int> Backend::wait(std::optional<Millis> deadline, std::span<const int> fds) {
  std::vector<pollfd> pfds;
  pfds.reserve(fds.size());
  for (int fd : fds) pfds.push_back(pollfd{fd, POLLIN, 0});
  for (;;) {
    int timeout = -1;
    if (deadline) {
      Millis left = *deadline - clock().now();
      timeout = left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), INT_MAX));
    }
    int n = ::poll(pfds.data(), pfds.size(), timeout);
    if (n < 0 && errno == EINTR) continue;
    std::vector<int> ready;
    if (n > 0)
      for (const pollfd& p : pfds)
        if (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ready.push_back(p.fd);
    return ready;
  }
}

void Backend::windowCreated(HWND) {}
void Backend::windowDestroyed(HWND) {}
void Backend::windowChanged(HWND, unsigned) {}
void Backend::textChanged(HWND hwnd, const TextChange&) { windowChanged(hwnd, kChangeText); }
void Backend::focusChanged(HWND, HWND) {}
void Backend::activeChanged(HWND, HWND) {}
void Backend::cursorChanged(HCURSOR) {}
void Backend::captureChanged(HWND) {}
void Backend::messageBoxOpened(HWND, const MessageBoxInfo&) {}
void Backend::messageBoxClosed(HWND, int) {}
UINT Backend::trackPopupMenu(HMENU, UINT, POINT, HWND) { return 0; }
SIZE Backend::screenSize() { return SIZE{1920, 1080}; }
void Backend::setClipboardText(std::string_view) {}

void setBackend(std::shared_ptr<Backend> backend) { detail::state().backend = std::move(backend); }

Backend& backend() { return detail::backendRef(); }

Millis now() { return detail::backendRef().clock().now(); }

}  // namespace vl::user

namespace vl::user::detail {

Backend& backendRef() {
  auto& s = state();
  if (!s.backend) s.backend = std::make_shared<Backend>();
  return *s.backend;
}

namespace {

bool hwndMatches(HWND filter, HWND target) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return target == nullptr;
  return target == filter || IsChild(filter, target);
}

bool msgMatches(UINT min, UINT max, UINT msg) {
  if (min == 0 && max == 0) return true;
  return msg >= min && msg <= max;
}

void noteKeyMessage(const MSG& m) {
  auto& s = state();
  if (m.message < WM_KEYDOWN || m.message > WM_SYSKEYUP || m.message == WM_CHAR || m.message == WM_SYSCHAR)
    return;
  UINT vk = static_cast<UINT>(m.wParam) & 0xFF;
  bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
  auto set = [&](UINT k) {
    BYTE& b = s.keyState[k];
    if (down) {
      if (!(b & 0x80)) b ^= 0x01;  // toggles on each press
      b |= 0x80;
    } else {
      b &= static_cast<BYTE>(~0x80);
    }
  };
  set(vk);
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) set(VK_SHIFT);
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) set(VK_CONTROL);
  if (vk == VK_LMENU || vk == VK_RMENU) set(VK_MENU);
}

void fillMessage(MSG* out, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& s = state();
  out->hwnd = hwnd;
  out->message = message;
  out->wParam = wParam;
  out->lParam = lParam;
  out->time = static_cast<DWORD>(vl::user::now().count());
  out->pt = s.cursorPos;
}

Timer* dueTimer(HWND filter, Millis now) {
  Timer* best = nullptr;
  for (Timer& t : state().timers) {
    if (t.due > now) continue;
    if (t.hwnd ? !hwndMatches(filter, t.hwnd) : (filter && filter != reinterpret_cast<HWND>(-1))) continue;
    if (!best || t.due < best->due || (t.due == best->due && t.serial < best->serial)) best = &t;
  }
  return best;
}

std::optional<Millis> earliestTimer(HWND filter, UINT min, UINT max) {
  if (!msgMatches(min, max, WM_TIMER)) return std::nullopt;
  std::optional<Millis> best;
  for (const Timer& t : state().timers) {
    if (t.hwnd ? !hwndMatches(filter, t.hwnd) : (filter && filter != reinterpret_cast<HWND>(-1))) continue;
    if (!best || t.due < *best) best = t.due;
  }
  return best;
}

// Runs the callbacks of the readable descriptors; true when any ran.
bool serveFds(const std::vector<int>& ready) {
  bool ran = false;
  for (int fd : ready) {
    std::shared_ptr<std::function<void()>> cb;
    for (const FdWatch& f : state().fds)
      if (f.fd == fd) cb = f.callback;
    if (!cb) continue;  // unwatched by an earlier callback
    ran = true;
    (*cb)();
  }
  return ran;
}

std::vector<int> watchedFds() {
  std::vector<int> fds;
  for (const FdWatch& f : state().fds) fds.push_back(f.fd);
  return fds;
}

// One pass of the backend's wait with the given deadline; serves the fds.
void waitStep(std::optional<Millis> deadline) {
  std::vector<int> fds = watchedFds();
  std::vector<int> ready = backendRef().wait(deadline, fds);
  serveFds(ready);
}

bool pendingPaint(HWND filter, MSG* out) {
  for (auto& [h, w] : state().windows) {
    if (w->foreign || !w->invalid || w->destroying) continue;
    if (!hwndMatches(filter, h) || !IsWindowVisible(h)) continue;
    if (out) fillMessage(out, h, WM_PAINT, 0, 0);
    return true;
  }
  return false;
}

bool somethingPending() {
  auto& s = state();
  if (!s.queue.empty() || s.quitPosted) return true;
  if (pendingPaint(nullptr, nullptr)) return true;
  return dueTimer(nullptr, vl::user::now()) != nullptr;
}

}  // namespace

bool getMessage(MSG* out, HWND filter, UINT min, UINT max, bool remove, bool wait) {
  auto& s = state();
  for (;;) {
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
      if (!hwndMatches(filter, it->hwnd) && !(it->hwnd == nullptr && filter == nullptr)) continue;
      if (!msgMatches(min, max, it->message)) continue;
      *out = *it;
      if (remove) {
        s.queue.erase(it);
        noteKeyMessage(*out);
      }
      return true;
    }
    if (s.quitPosted) {
      fillMessage(out, nullptr, WM_QUIT, static_cast<WPARAM>(s.quitCode), 0);
      if (remove) s.quitPosted = false;
      return true;
    }
    // Descriptors and the backend's own events, without waiting.
    size_t queued = s.queue.size();
    bool quit = s.quitPosted;
    waitStep(vl::user::now());
    if (s.queue.size() != queued || s.quitPosted != quit) continue;
    if (msgMatches(min, max, WM_PAINT) && pendingPaint(filter, out)) return true;
    Millis now = vl::user::now();
    if (msgMatches(min, max, WM_TIMER)) {
      if (Timer* t = dueTimer(filter, now)) {
        fillMessage(out, t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc));
        // The next tick is one period after this one is taken.
        if (remove) t->due = now + Millis(t->period);
        return true;
      }
    }
    if (!wait) return false;
    waitStep(earliestTimer(filter, min, max));
  }
}

void resetLoopState() {
  auto& s = state();
  s.queue.clear();
  s.quitPosted = false;
  s.quitCode = 0;
  s.timers.clear();
  s.fds.clear();
}

void killTimersOf(HWND hwnd) {
  std::erase_if(state().timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
}

}  // namespace vl::user::detail

using namespace vl::user::detail;

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> tops = state().topLevels;
    for (HWND h : tops)
      if (alive(h)) SendMessageA(h, msg, wParam, lParam);
    return 0;
  }
  Window* w = find(hwnd);
  if (!w) return 0;
  if (w->foreign) {
    if (!IsWindow(hwnd)) return 0;
    auto provider = w->provider;
    return provider->sendMessage(msg, wParam, lParam);
  }
  auto& s = state();
  WNDPROC proc = w->proc;
  ++s.sendDepth;
  LRESULT r = CallWindowProcA(proc, hwnd, msg, wParam, lParam);
  --s.sendDepth;
  return r;
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto& s = state();
  if (hwnd == HWND_BROADCAST) {
    for (HWND h : s.topLevels) PostMessageA(h, msg, wParam, lParam);
    return TRUE;
  }
  if (hwnd) {
    Window* w = find(hwnd);
    if (!w) return FALSE;
    if (w->foreign) {
      if (!IsWindow(hwnd)) return FALSE;
      auto provider = w->provider;
      provider->postMessage(msg, wParam, lParam);
      return TRUE;
    }
    if (w->destroying) return FALSE;
  }
  MSG m;
  fillMessage(&m, hwnd, msg, wParam, lParam);
  s.queue.push_back(m);
  return TRUE;
}

VOID PostQuitMessage(int code) {
  auto& s = state();
  s.quitPosted = true;
  s.quitCode = code;
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max) {
  if (!msg) return -1;
  if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !own(hwnd)) return -1;
  getMessage(msg, hwnd, min, max, true, true);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove) {
  if (!msg) return FALSE;
  return getMessage(msg, hwnd, min, max, (remove & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

namespace {

// The character a key gives on the US layout, 0 for none.
int charForKey(UINT vk, bool shift, bool ctrl) {
  if (vk >= 'A' && vk <= 'Z') {
    if (ctrl) return static_cast<int>(vk - 'A' + 1);
    return shift ? static_cast<int>(vk) : static_cast<int>(vk - 'A' + 'a');
  }
  if (ctrl) {
    if (vk == VK_RETURN) return '\n';
    if (vk == VK_BACK) return 0x7F;
    return 0;
  }
  if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : static_cast<int>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<int>('0' + (vk - VK_NUMPAD0));
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_ESCAPE: return 0x1B;
    case VK_TAB: return '\t';
    case VK_BACK: return 0x08;
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    case 0xBA: return shift ? ':' : ';';
    case 0xBB: return shift ? '+' : '=';
    case 0xBC: return shift ? '<' : ',';
    case 0xBD: return shift ? '_' : '-';
    case 0xBE: return shift ? '>' : '.';
    case 0xBF: return shift ? '?' : '/';
    case 0xC0: return shift ? '~' : '`';
    case 0xDB: return shift ? '{' : '[';
    case 0xDC: return shift ? '|' : '\\';
    case 0xDD: return shift ? '}' : ']';
    case 0xDE: return shift ? '"' : '\'';
    default: return 0;
  }
}

}  // namespace

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) {
    return (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) ? TRUE : FALSE;
  }
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  int ch = charForKey(static_cast<UINT>(msg->wParam), shift, ctrl && msg->message == WM_KEYDOWN);
  if (ch) {
    MSG c = *msg;
    c.message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    c.wParam = static_cast<WPARAM>(ch);
    // The character is the next message taken, ahead of the key's own release.
    state().queue.push_front(c);
  }
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg || !msg->hwnd) {
    if (msg && msg->message == WM_TIMER && msg->lParam) {
      UINT_PTR id = msg->wParam;
      for (const Timer& t : state().timers)
        if (!t.hwnd && t.id == id && reinterpret_cast<LPARAM>(t.proc) == msg->lParam) {
          t.proc(nullptr, WM_TIMER, id, msg->time);
          break;
        }
    }
    return 0;
  }
  Window* w = own(msg->hwnd);
  if (!w) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    bool known = false;
    for (const Timer& t : state().timers)
      if (t.hwnd == msg->hwnd && t.id == msg->wParam && reinterpret_cast<LPARAM>(t.proc) == msg->lParam) known = true;
    if (!known) return 0;
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  LRESULT r = SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  if (msg->message == WM_PAINT) {
    // A window procedure that paints nothing and does not validate is validated here, so
    // that WM_PAINT is not generated forever.
    Window* pw = own(msg->hwnd);
    if (pw && pw->invalid) ValidateRect(msg->hwnd, nullptr);
  }
  return r;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  auto& s = state();
  if (hwnd && !own(hwnd)) return 0;
  if (elapse < 10) elapse = 10;  // USER_TIMER_MINIMUM
  if (elapse > 0x7FFFFFFF) elapse = 0x7FFFFFFF;
  if (!hwnd) {
    bool exists = false;
    for (const Timer& t : s.timers)
      if (!t.hwnd && t.id == id && id) exists = true;
    if (!exists) {
      do {
        id = ++s.nextThreadTimerId;
      } while (std::any_of(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return !t.hwnd && t.id == id; }));
    }
  }
  Millis due = vl::user::now() + Millis(elapse);
  for (Timer& t : s.timers) {
    if (t.hwnd == hwnd && t.id == id) {
      t.period = elapse;
      t.proc = proc;
      t.due = due;
      return id ? id : 1;
    }
  }
  Timer t;
  t.hwnd = hwnd;
  t.id = id;
  t.period = elapse;
  t.proc = proc;
  t.due = due;
  t.serial = ++s.timerSerial;
  s.timers.push_back(t);
  return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto& timers = state().timers;
  auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == timers.end()) return FALSE;
  timers.erase(it);
  return TRUE;
}

UINT RegisterWindowMessageA(LPCSTR name) {
  if (!name || !*name) return 0;
  auto& s = state();
  std::string key = upperName(name);
  auto it = s.registeredMessages.find(key);
  if (it != s.registeredMessages.end()) return it->second;
  if (s.nextRegisteredMessage > 0xFFFF) return 0;
  UINT id = s.nextRegisteredMessage++;
  s.registeredMessages.emplace(key, id);
  return id;
}

namespace vl::user {

bool watchFd(int fd, std::function<void()> onReadable) {
  if (fd < 0 || !onReadable) return false;
  auto& fds = detail::state().fds;
  auto cb = std::make_shared<std::function<void()>>(std::move(onReadable));
  for (auto& f : fds)
    if (f.fd == fd) {
      f.callback = cb;
      return true;
    }
  fds.push_back(detail::FdWatch{fd, cb});
  return true;
}

void unwatchFd(int fd) {
  std::erase_if(detail::state().fds, [fd](const detail::FdWatch& f) { return f.fd == fd; });
}

void waitOnce(std::optional<Millis> until) {
  if (detail::somethingPending()) return;
  std::optional<Millis> deadline = detail::earliestTimer(nullptr, 0, 0);
  if (until && (!deadline || *until < *deadline)) deadline = until;
  detail::waitStep(deadline);
}

namespace {
bool dispatchOne(MSG& msg) {
  if (msg.message == WM_QUIT) {
    PostQuitMessage(static_cast<int>(msg.wParam));
    return false;
  }
  HWND active = detail::state().active;
  detail::Window* a = detail::own(active);
  if (a && a->dialog && IsDialogMessageA(active, &msg)) return true;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  return true;
}
}  // namespace

int dispatchPending() {
  int n = 0;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (!dispatchOne(msg)) break;
    ++n;
  }
  return n;
}

bool runUntil(const std::function<bool()>& pred, std::optional<Millis> until) {
  MSG msg;
  for (;;) {
    if (pred()) return true;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!dispatchOne(msg)) return pred();
      continue;
    }
    if (until && now() >= *until) return pred();
    waitOnce(until);
  }
}

void resetWindowSystem() {
  auto& s = detail::state();
  s.windows.clear();
  s.topLevels.clear();
  s.classes.clear();
  detail::resetLoopState();
  s.hooks.clear();
  s.hookDepth = 0;
  detail::resetMenusAndIcons();
  s.focus = s.active = s.capture = s.hover = nullptr;
  s.cursor = nullptr;
  s.cursorPos = POINT{0, 0};
  std::memset(s.keyState, 0, sizeof s.keyState);
  s.sendDepth = 0;
  s.nextDefaultPos = POINT{26, 26};
  s.nextIsDialog = false;
  detail::resetInputState();
  detail::registerSystemClasses();
}

}  // namespace vl::user
