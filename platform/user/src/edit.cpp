// The EDIT control. Its whole state lives in the window system (text, selection, limit); a
// backend draws it from there. Lines end at CR LF, as in the Windows edit control; the text is
// CP949, its characters one or two bytes.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "state.h"

using namespace vl::user::detail;

namespace {

// Character boundaries of CP949 text. A byte outside the lead range always ends a character
// (it is one, or a pair's trail byte), so the boundary before `pos` is found by walking back
// over lead-range bytes only, never from the start of a text that may be megabytes long.
DWORD charStartAtOrBefore(std::string_view t, DWORD pos) {
  if (pos >= t.size()) return static_cast<DWORD>(t.size());
  DWORD q = pos;
  while (q > 0 && isLeadByte(static_cast<BYTE>(t[q - 1]))) --q;
  return (pos - q) % 2 == 0 ? pos : pos - 1;
}

DWORD nextChar(std::string_view t, DWORD pos) {
  if (pos >= t.size()) return static_cast<DWORD>(t.size());
  if (pos + 1 < t.size() && t[pos] == '\r' && t[pos + 1] == '\n') return pos + 2;
  return pos + ((isLeadByte(static_cast<BYTE>(t[pos])) && pos + 1 < t.size()) ? 2 : 1);
}

DWORD prevChar(std::string_view t, DWORD pos) {
  if (pos == 0) return 0;
  if (pos >= 2 && t[pos - 2] == '\r' && t[pos - 1] == '\n') return pos - 2;
  return charStartAtOrBefore(t, pos - 1);
}

// Lines end at CR LF, as in the Windows edit control. Each is found from the position at hand,
// so that moving the caret costs the length of a line, not of the text.
struct LineInfo {
  DWORD start;
  DWORD length;  // without the line break
};

LineInfo lineAt(std::string_view t, DWORD pos, bool multiline) {
  if (!multiline) return LineInfo{0, static_cast<DWORD>(t.size())};
  pos = std::min<DWORD>(pos, static_cast<DWORD>(t.size()));
  DWORD start = pos;
  while (start >= 2 && !(t[start - 2] == '\r' && t[start - 1] == '\n')) --start;
  if (start < 2) start = 0;
  const size_t br = t.find("\r\n", start);
  const DWORD end = br == std::string_view::npos ? static_cast<DWORD>(t.size()) : static_cast<DWORD>(br);
  return LineInfo{start, end - start};
}

// The line after (or before) `line`, if there is one.
std::optional<LineInfo> nextLine(std::string_view t, const LineInfo& line) {
  const DWORD end = line.start + line.length;
  if (end >= t.size()) return std::nullopt;
  return lineAt(t, end + 2, true);
}

std::optional<LineInfo> previousLine(std::string_view t, const LineInfo& line) {
  if (line.start == 0) return std::nullopt;
  return lineAt(t, line.start - 2, true);
}

// The number of the line holding `pos`, and the line with number `number`.
DWORD lineNumberOf(std::string_view t, DWORD pos, bool multiline) {
  if (!multiline) return 0;
  DWORD n = 0;
  for (size_t at = t.find("\r\n"); at != std::string_view::npos && at + 2 <= pos; at = t.find("\r\n", at + 2)) ++n;
  return n;
}

std::optional<LineInfo> lineNumbered(std::string_view t, DWORD number, bool multiline) {
  if (!multiline) return number == 0 ? std::optional<LineInfo>(lineAt(t, 0, false)) : std::nullopt;
  size_t start = 0;
  for (DWORD n = 0; n < number; ++n) {
    const size_t br = t.find("\r\n", start);
    if (br == std::string_view::npos) return std::nullopt;
    start = br + 2;
  }
  return lineAt(t, static_cast<DWORD>(start), true);
}

DWORD lineCount(std::string_view t, bool multiline) {
  return lineNumberOf(t, static_cast<DWORD>(t.size()), multiline) + 1;
}

EditData& editData(Window& w) {
  if (!w.edit) w.edit = std::make_unique<EditData>();
  return *w.edit;
}

void setSelection(HWND hwnd, DWORD anchor, DWORD caret, bool showCaret = false) {
  Window* w = own(hwnd);
  if (!w) return;
  EditData& e = editData(*w);
  DWORD len = static_cast<DWORD>(w->text.size());
  anchor = charStartAtOrBefore(w->text, std::min(anchor, len));
  caret = charStartAtOrBefore(w->text, std::min(caret, len));
  if (e.anchor == anchor && e.caret == caret) {
    if (showCaret) notifyChanged(hwnd, kChangeCaret);
    return;
  }
  e.anchor = anchor;
  e.caret = caret;
  notifyChanged(hwnd, kChangeControl | (showCaret ? kChangeCaret : 0u));
}

void replaceSelection(HWND hwnd, const std::string& with, bool user) {
  Window* w = own(hwnd);
  if (!w) return;
  EditData& e = editData(*w);
  const DWORD size = static_cast<DWORD>(w->text.size());
  const DWORD a = std::min({e.anchor, e.caret, size}), b = std::min(std::max(e.anchor, e.caret), size);
  if (user && size - (b - a) + with.size() > e.limit) {
    notifyParent(hwnd, EN_MAXTEXT);
    return;
  }
  e.anchor = e.caret = a + static_cast<DWORD>(with.size());
  e.modified = true;
  spliceTextBytes(*w, a, b - a, with);
  notifyChanged(hwnd, kChangeControl | kChangeCaret);
  notifyParent(hwnd, EN_UPDATE);
  notifyParent(hwnd, EN_CHANGE);
}

std::string_view selectedText(const Window& w) {
  if (!w.edit) return {};
  const std::string_view t = w.text;
  DWORD a = std::min(w.edit->anchor, w.edit->caret), b = std::max(w.edit->anchor, w.edit->caret);
  b = std::min<DWORD>(b, static_cast<DWORD>(t.size()));
  if (a >= b) return {};
  return t.substr(a, b - a);
}

// Lines of the edit's font that its client area holds: what Page Up and Page Down move by.
DWORD linesPerPage(const Window& w) {
  int baseX = 0, baseY = 0;
  auto f = state().fonts.find(w.font);
  if (f != state().fonts.end()) baseY = f->second.baseY;
  if (baseY <= 0) systemBaseUnits(&baseX, &baseY);
  const RECT r = clientRect(w);
  return static_cast<DWORD>(std::max<LONG>(1, (r.bottom - r.top) / std::max(1, baseY)));
}

void moveCaret(HWND hwnd, UINT vk) {
  Window* w = own(hwnd);
  EditData& e = editData(*w);
  const std::string_view t = w->text;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  bool multiline = (w->style & ES_MULTILINE) != 0;
  DWORD c = e.caret;
  DWORD a = std::min(e.anchor, e.caret), b = std::max(e.anchor, e.caret);
  switch (vk) {
    case VK_LEFT:
      c = (!shift && a != b) ? a : prevChar(t, c);
      break;
    case VK_RIGHT:
      c = (!shift && a != b) ? b : nextChar(t, c);
      break;
    case VK_HOME:
      c = ctrl ? 0 : lineAt(t, c, multiline).start;
      break;
    case VK_END: {
      if (ctrl) {
        c = static_cast<DWORD>(t.size());
      } else {
        const LineInfo l = lineAt(t, c, multiline);
        c = l.start + l.length;
      }
      break;
    }
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
      if (!multiline) return;
      const bool up = vk == VK_UP || vk == VK_PRIOR;
      const DWORD steps = (vk == VK_UP || vk == VK_DOWN) ? 1 : linesPerPage(*w);
      const LineInfo from = lineAt(t, c, true);
      const DWORD col = c - from.start;
      LineInfo to = from;
      DWORD moved = 0;
      for (; moved < steps; ++moved) {
        auto l = up ? previousLine(t, to) : nextLine(t, to);
        if (!l) break;
        to = *l;
      }
      if (moved < steps) {
        // Past the first or the last line: the caret goes to the text's start or end.
        c = up ? 0 : static_cast<DWORD>(t.size());
        break;
      }
      c = charStartAtOrBefore(t, to.start + std::min(col, to.length));
      break;
    }
    default:
      return;
  }
  setSelection(hwnd, shift ? e.anchor : c, c, true);
}

LRESULT CALLBACK editProcImpl(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = own(hwnd);
  if (!w) return 0;
  EditData& e = editData(*w);
  bool multiline = (w->style & ES_MULTILINE) != 0;
  bool readOnly = (w->style & ES_READONLY) != 0;
  switch (msg) {
    case WM_NCCREATE: {
      LRESULT r = DefWindowProcA(hwnd, msg, wParam, lParam);
      return r;
    }
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lParam);
      const std::string_view now = text ? std::string_view(text) : std::string_view();
      const TextChange change = textChangeOf(w->text, now);
      const DWORD anchor = e.anchor, caret = e.caret;
      if (change.removed == 0) {
        // Only added at the front (the log's new record): the selection and the caret stay on
        // the text they were on, so a reader's selection survives the records arriving above
        // it. A caret at the very start stays there.
        if (e.anchor || e.caret) {
          e.anchor += static_cast<DWORD>(change.inserted);
          e.caret += static_cast<DWORD>(change.inserted);
        }
      } else {
        e.anchor = e.caret = 0;  // a new text: the caret at its start
      }
      e.modified = false;
      e.pendingLead = -1;
      storeTextBytes(*w, now, change);
      if (!alive(hwnd)) return TRUE;
      // A record added in front moves the selection with its text, which the text's own change
      // already tells the backend; a separate notice would make every record shown at once.
      if (change.removed != 0 && (e.anchor != anchor || e.caret != caret)) notifyChanged(hwnd, kChangeControl);
      if (!multiline) {
        notifyParent(hwnd, EN_UPDATE);
        notifyParent(hwnd, EN_CHANGE);
      }
      return TRUE;
    }
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      const MSG* m = reinterpret_cast<const MSG*>(lParam);
      if (multiline && (w->style & ES_WANTRETURN) && m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN)
        code |= DLGC_WANTALLKEYS;
      return code;
    }
    case EM_GETSEL: {
      DWORD a = std::min(e.anchor, e.caret), b = std::max(e.anchor, e.caret);
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = a;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = b;
      if (a > 0xFFFF || b > 0xFFFF) return -1;
      return MAKELRESULT(a, b);
    }
    case EM_SETSEL: {
      long long start = static_cast<int>(wParam);
      long long end = static_cast<int>(lParam);
      DWORD len = static_cast<DWORD>(w->text.size());
      if (start == -1) {
        setSelection(hwnd, e.caret, e.caret);  // deselects, the caret stays
        return 0;
      }
      DWORD s = start < 0 ? 0 : static_cast<DWORD>(std::min<long long>(start, len));
      DWORD t = end < 0 ? len : static_cast<DWORD>(std::min<long long>(end, len));
      setSelection(hwnd, s, t);
      return 0;
    }
    case EM_REPLACESEL: {
      const char* text = reinterpret_cast<const char*>(lParam);
      replaceSelection(hwnd, text ? std::string(text) : std::string(), false);
      return 0;
    }
    case EM_LIMITTEXT:
      e.limit = wParam ? static_cast<DWORD>(std::min<WPARAM>(wParam, 0x7FFFFFFE)) : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT:
      return e.limit;
    case EM_SETREADONLY:
      SetWindowLongPtrA(hwnd, GWL_STYLE,
                        wParam ? (w->style | ES_READONLY) : (w->style & ~static_cast<DWORD>(ES_READONLY)));
      return TRUE;
    case EM_GETMODIFY:
      return e.modified ? TRUE : FALSE;
    case EM_SETMODIFY:
      e.modified = wParam != 0;
      return 0;
    case EM_GETLINECOUNT:
      return static_cast<LRESULT>(lineCount(w->text, multiline));
    case EM_LINEINDEX: {
      long long line = static_cast<int>(wParam);
      if (line == -1) line = lineNumberOf(w->text, e.caret, multiline);
      if (line < 0) return -1;
      const auto l = lineNumbered(w->text, static_cast<DWORD>(std::min<long long>(line, 0xFFFFFFFFLL)), multiline);
      return l ? static_cast<LRESULT>(l->start) : -1;
    }
    case EM_LINEFROMCHAR: {
      long long pos = static_cast<int>(wParam);
      DWORD p = pos < 0 ? std::min(e.anchor, e.caret) : static_cast<DWORD>(pos);
      return static_cast<LRESULT>(lineNumberOf(w->text, p, multiline));
    }
    case EM_LINELENGTH: {
      long long pos = static_cast<int>(wParam);
      DWORD p = pos < 0 ? e.caret : static_cast<DWORD>(pos);
      if (p > w->text.size()) return 0;
      return lineAt(w->text, p, multiline).length;
    }
    case EM_GETLINE: {
      char* buf = reinterpret_cast<char*>(lParam);
      if (!buf || wParam > 0xFFFFFFFFu) return 0;
      const auto l = lineNumbered(w->text, static_cast<DWORD>(wParam), multiline);
      if (!l) return 0;
      WORD max;
      std::memcpy(&max, buf, sizeof max);
      DWORD n = std::min<DWORD>(l->length, max);
      if (n > 0) std::memcpy(buf, w->text.data() + l->start, n);
      return n;
    }
    case EM_CANUNDO:
    case EM_UNDO:
    case EM_GETFIRSTVISIBLELINE:
    case EM_EMPTYUNDOBUFFER:
    case EM_SETMARGINS:
    case EM_GETMARGINS:
    case EM_SETTABSTOPS:
      return 0;
    case EM_SCROLLCARET:
      notifyChanged(hwnd, kChangeCaret);
      return TRUE;
    case WM_COPY: {
      const std::string_view sel = selectedText(*w);
      if (!sel.empty()) vl::user::backend().setClipboardText(sel);
      return 0;
    }
    case WM_CUT:
      editProcImpl(hwnd, WM_COPY, 0, 0);
      if (alive(hwnd) && !readOnly) replaceSelection(hwnd, std::string(), true);
      return 0;
    case WM_CLEAR:
      if (!readOnly) replaceSelection(hwnd, std::string(), true);
      return 0;
    case WM_CHAR: {
      BYTE ch = static_cast<BYTE>(wParam);
      if (e.pendingLead >= 0) {
        std::string pair{static_cast<char>(e.pendingLead), static_cast<char>(ch)};
        e.pendingLead = -1;
        if (!readOnly) replaceSelection(hwnd, pair, true);
        return 0;
      }
      switch (ch) {
        case 0x01:  // Ctrl+A
          setSelection(hwnd, 0, static_cast<DWORD>(w->text.size()));
          return 0;
        case 0x03:  // Ctrl+C
          return editProcImpl(hwnd, WM_COPY, 0, 0);
        case 0x18:  // Ctrl+X
          return editProcImpl(hwnd, WM_CUT, 0, 0);
        default:
          break;
      }
      if (readOnly) return 0;
      if (ch == 0x08) {
        if (e.anchor == e.caret) {
          DWORD p = prevChar(w->text, e.caret);
          setSelection(hwnd, p, e.caret);
        }
        replaceSelection(hwnd, std::string(), true);
        return 0;
      }
      if (ch == '\r') {
        if (multiline) replaceSelection(hwnd, "\r\n", true);
        return 0;
      }
      if (ch == '\t') {
        if (multiline) replaceSelection(hwnd, "\t", true);
        return 0;
      }
      if (ch < 0x20 || ch == 0x7F) return 0;
      if (isLeadByte(ch)) {
        e.pendingLead = ch;
        return 0;
      }
      replaceSelection(hwnd, std::string(1, static_cast<char>(ch)), true);
      return 0;
    }
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_LEFT:
        case VK_RIGHT:
        case VK_HOME:
        case VK_END:
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
          moveCaret(hwnd, static_cast<UINT>(wParam));
          return 0;
        case VK_DELETE:
          if (readOnly) return 0;
          if (e.anchor == e.caret) setSelection(hwnd, e.caret, nextChar(w->text, e.caret));
          replaceSelection(hwnd, std::string(), true);
          return 0;
        case VK_INSERT:
          if (GetKeyState(VK_CONTROL) < 0) editProcImpl(hwnd, WM_COPY, 0, 0);
          return 0;
        default:
          return 0;
      }
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      return 0;
    case WM_SETFOCUS:
      notifyChanged(hwnd, kChangeControl);
      notifyParent(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      e.pendingLead = -1;
      notifyChanged(hwnd, kChangeControl);
      notifyParent(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_SETFONT:
    case WM_GETFONT:
      return controlFont(*w, msg, wParam);
    case WM_ENABLE:
      invalidate(hwnd, true);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

namespace vl::user::detail {
LRESULT CALLBACK editProc(HWND h, UINT m, WPARAM w, LPARAM l) { return editProcImpl(h, m, w, l); }
}  // namespace vl::user::detail
