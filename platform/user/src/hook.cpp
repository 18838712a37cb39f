// Hooks: set, removed and called as Windows does, refusing what Windows refuses.
#include <algorithm>

#include "kernel/winbase.h"
#include "state.h"

using namespace vl::user::detail;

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
