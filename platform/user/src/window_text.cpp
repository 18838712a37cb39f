// A window's text: its bytes replaced or spliced with the backend told what changed; Get/SetWindowText.
#include <algorithm>
#include <cstring>

#include "state.h"

namespace vl::user::detail {

namespace {

void notifyTextChanged(const Window& w, const TextChange& change) {
  if (w.created) backendRef().textChanged(w.hwnd, change);
}

}  // namespace

TextChange textChangeOf(std::string_view before, std::string_view after) {
  // The log grows at the front: its old text is the new one's tail, which one compare of the
  // old length tells, and a mirror then takes in the new front alone.
  if (after.size() >= before.size() &&
      (before.empty() || std::memcmp(after.data() + (after.size() - before.size()), before.data(), before.size()) == 0))
    return TextChange{0, 0, after.size() - before.size()};
  return TextChange{0, before.size(), after.size()};
}

void storeTextBytes(Window& w, std::string_view text, const TextChange& change) {
  if (change.removed == 0 && change.inserted == 0) return;
  if (change.removed == 0) w.text.prepend(text.substr(0, change.inserted));
  else w.text.assign(text);
  notifyTextChanged(w, change);
}

void setTextBytes(Window& w, std::string_view text) { storeTextBytes(w, text, textChangeOf(w.text, text)); }

void spliceTextBytes(Window& w, std::size_t offset, std::size_t removed, std::string_view with) {
  offset = std::min(offset, w.text.size());
  removed = std::min(removed, w.text.size() - offset);
  if (removed == 0 && with.empty()) return;
  w.text.replace(offset, removed, with);
  notifyTextChanged(w, TextChange{offset, removed, with.size()});
}

}  // namespace vl::user::detail

using namespace vl::user::detail;

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!own(hwnd)) return FALSE;
  return send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int max) {
  if (!buffer || max <= 0) return 0;
  Window* w = find(hwnd);
  if (!w) {
    buffer[0] = '\0';
    return 0;
  }
  if (w->foreign) {
    std::string t = (w->provider && !w->foreignGone) ? w->provider->text() : std::string();
    int n = std::min<int>(static_cast<int>(t.size()), max - 1);
    std::memcpy(buffer, t.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
  }
  buffer[0] = '\0';
  return static_cast<int>(send(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) {
  Window* w = find(hwnd);
  if (!w) return 0;
  if (w->foreign) return (w->provider && !w->foreignGone) ? static_cast<int>(w->provider->text().size()) : 0;
  return static_cast<int>(send(hwnd, WM_GETTEXTLENGTH, 0, 0));
}
