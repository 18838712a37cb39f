#include "message_boxes.h"

namespace vl::wintest {
namespace {

thread_local ModalWatch* t_watch = nullptr;

bool isDialogWindow(HWND hWnd) {
  char cls[16] = {};
  ::GetClassNameA(hWnd, cls, sizeof cls);
  return std::string(cls) == "#32770";
}

// A message box: a dialog whose text is a static of id 0xFFFF and which carries no edit,
// while the About box carries its own controls 1004 to 1007.
bool isMessageBox(HWND hWnd) {
  return isDialogWindow(hWnd) && ::GetDlgItem(hWnd, 0xFFFF) != nullptr && ::GetDlgItem(hWnd, 1006) == nullptr;
}

}  // namespace

ModalWatch::ModalWatch(std::function<void(HWND)> onOpen) : onOpen_(std::move(onOpen)), outer_(t_watch) {
  // Windows already open are not new.
  ::EnumThreadWindows(::GetCurrentThreadId(), &ModalWatch::remember, (LPARAM)this);
  t_watch = this;
  timer_ = ::SetTimer(nullptr, 0, 50, &ModalWatch::tick);
}

ModalWatch::~ModalWatch() {
  ::KillTimer(nullptr, timer_);
  t_watch = outer_;
}

BOOL CALLBACK ModalWatch::remember(HWND hWnd, LPARAM self) {
  reinterpret_cast<ModalWatch*>(self)->seen_.insert(hWnd);
  return TRUE;
}

BOOL CALLBACK ModalWatch::visit(HWND hWnd, LPARAM self) {
  auto* w = reinterpret_cast<ModalWatch*>(self);
  if (::IsWindowVisible(hWnd) && isDialogWindow(hWnd) && w->seen_.insert(hWnd).second && w->onOpen_) w->onOpen_(hWnd);
  return TRUE;
}

void CALLBACK ModalWatch::tick(HWND, UINT, UINT_PTR, DWORD) {
  for (ModalWatch* w = t_watch; w != nullptr; w = w->outer_) ::EnumThreadWindows(::GetCurrentThreadId(), &visit, (LPARAM)w);
}

MessageBoxes::MessageBoxes(std::function<void(HWND)> other)
    : watch_([this, other](HWND hWnd) {
        if (!isMessageBox(hWnd)) {
          if (other) other(hWnd);
          return;
        }
        MessageBoxSeen box;
        HWND text = ::GetDlgItem(hWnd, 0xFFFF);
        box.text = windowText(text);
        box.wide = windowTextW(text);
        box.caption = windowText(hWnd);
        box.style = ::GetWindowLongA(hWnd, GWL_STYLE);
        box.owner = ::GetWindow(hWnd, GW_OWNER);
        box.ownerEnabled = box.owner != nullptr && ::IsWindowEnabled(box.owner);
        seen.push_back(box);
        ::PostMessageA(hWnd, WM_COMMAND, IDOK, 0);
      }) {}

std::string windowText(HWND hWnd) {
  const int n = ::GetWindowTextLengthA(hWnd);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  const int got = ::GetWindowTextA(hWnd, s.data(), n + 1);
  s.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return s;
}

std::wstring windowTextW(HWND hWnd) {
  const int n = ::GetWindowTextLengthW(hWnd);
  std::wstring s(static_cast<size_t>(n) + 1, L'\0');
  const int got = ::GetWindowTextW(hWnd, s.data(), n + 1);
  s.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return s;
}

void pumpFor(DWORD ms, const std::function<bool()>& done) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
    if (done && done()) return;
    const DWORD elapsed = ::GetTickCount() - start;
    if (elapsed >= ms) return;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed < 20 ? ms - elapsed : 20, QS_ALLINPUT);
  }
}

}  // namespace vl::wintest
