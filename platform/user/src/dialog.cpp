// The dialog manager: dialogs from templates, DefDlgProc, the dialog keys, modal loops.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel/resources.h"
#include "state.h"
#include "user/dialog.h"
#include "user/dlgtemplate.h"

using namespace vl::user::detail;

namespace vl::user::detail {

namespace {

int mulDiv(int a, int b, int c) {
  long long p = static_cast<long long>(a) * b;
  long long q = p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c);
  return static_cast<int>(q);
}

struct KnownFont {
  const char* face;
  int pointSize;
  int baseX;
  int baseY;
};

// Dialog base units (average character width, character height) at 96 dpi of the fonts the
// program's templates name.
constexpr KnownFont kKnownFonts[] = {
    {"MS Sans Serif", 8, 6, 13},
    {"MS Shell Dlg", 8, 6, 13},
    {"MS Shell Dlg 2", 8, 6, 13},
    {"Microsoft Sans Serif", 8, 6, 13},
    {"Tahoma", 8, 6, 13},
    {"Tahoma", 10, 7, 16},
};

}  // namespace

void baseUnitsFor(const std::string& face, int pointSize, int* baseX, int* baseY) {
  for (const KnownFont& f : kKnownFonts) {
    if (strcasecmp(f.face, face.c_str()) == 0 && f.pointSize == pointSize) {
      *baseX = f.baseX;
      *baseY = f.baseY;
      return;
    }
  }
  // Any other font: a line of 1.2 em at 96 dpi, and a character width of 6/13 of that.
  int size = pointSize > 0 ? pointSize : 8;
  double em = size * 96.0 / 72.0;
  int y = std::max(1, static_cast<int>(std::lround(em * 1.2)));
  int x = std::max(1, static_cast<int>(std::lround(y * 6.0 / 13.0)));
  *baseX = x;
  *baseY = y;
}

void systemBaseUnits(int* baseX, int* baseY) {
  *baseX = 8;
  *baseY = 16;
}

HFONT fontFor(const std::string& face, int pointSize, int weight, bool italic, int charset) {
  auto& s = state();
  for (auto& [h, f] : s.fonts)
    if (f.face == face && f.pointSize == pointSize && f.weight == weight && f.italic == italic && f.charset == charset)
      return h;
  Font f;
  f.face = face;
  f.pointSize = pointSize;
  f.weight = weight;
  f.italic = italic;
  f.charset = charset;
  baseUnitsFor(face, pointSize, &f.baseX, &f.baseY);
  HFONT h = reinterpret_cast<HFONT>(s.nextFont);
  s.nextFont += 4;
  s.fonts.emplace(h, f);
  return h;
}

namespace {

bool canTakeFocus(HWND h) {
  Window* w = own(h);
  return w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

bool isPushButton(HWND h) {
  Window* w = own(h);
  if (!w || !isClass(*w, "Button")) return false;
  DWORD t = w->style & BS_TYPEMASK;
  return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON;
}

HWND directChildOf(HWND dlg, HWND h) {
  Window* w = own(h);
  while (w && w->parent && w->parent != dlg) w = own(w->parent);
  return (w && w->parent == dlg) ? w->hwnd : nullptr;
}

// The control that gets the focus when the dialog proc's WM_INITDIALOG returns TRUE: the
// first tab stop, else the first control that can take the focus.
HWND initialFocus(HWND dlg) {
  HWND h = GetNextDlgTabItem(dlg, nullptr, FALSE);
  if (h) return h;
  Window* d = own(dlg);
  if (!d) return nullptr;
  for (HWND c : d->children) {
    Window* cw = own(c);
    if (!canTakeFocus(c) || isClass(*cw, "Static")) continue;
    if (isClass(*cw, "Button") && (cw->style & BS_TYPEMASK) == BS_GROUPBOX) continue;
    return c;
  }
  return nullptr;
}

void setDefaultLook(HWND dlg, HWND focusButton) {
  Window* d = own(dlg);
  if (!d || !d->dialog) return;
  HWND def = focusButton;
  if (!def && d->dialog->defIdSet) def = GetDlgItem(dlg, d->dialog->defId);
  std::vector<HWND> kids = d->children;
  for (HWND c : kids) {
    if (!isPushButton(c)) continue;
    Window* cw = own(c);
    DWORD type = cw->style & BS_TYPEMASK;
    if (c == def && type != BS_DEFPUSHBUTTON)
      send(c, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    else if (c != def && type == BS_DEFPUSHBUTTON)
      send(c, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  }
}

}  // namespace

void dialogSetFocus(HWND dlg, HWND ctl) {
  if (!ctl || !alive(ctl)) return;
  LRESULT code = send(ctl, WM_GETDLGCODE, 0, 0);
  if (code & DLGC_HASSETSEL) send(ctl, EM_SETSEL, 0, -1);
  HWND prev = GetFocus();
  bool buttons = isPushButton(ctl) || (prev && isPushButton(prev));
  SetFocus(ctl);
  if (buttons) setDefaultLook(dlg, isPushButton(ctl) ? ctl : nullptr);
}

int runModalLoop(HWND dlg) {
  bool shown = false;
  for (;;) {
    Window* w = own(dlg);
    if (!w || !w->dialog || w->dialog->ended) break;
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!shown) {
        shown = true;
        ShowWindow(dlg, SW_SHOWNORMAL);
        UpdateWindow(dlg);
        continue;
      }
      w = own(dlg);
      HWND owner = w ? w->owner : nullptr;
      if (owner && !(w->style & DS_NOIDLEMSG))
        send(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(dlg));
      w = own(dlg);
      if (!w || !w->dialog || w->dialog->ended) break;
    }
    if (!GetMessageA(&msg, nullptr, 0, 0)) {
      // WM_QUIT ends the modal loop and goes on to the loop outside.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (!IsDialogMessageA(dlg, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  Window* w = own(dlg);
  if (!w || !w->dialog) return -1;
  INT_PTR result = w->dialog->ended ? w->dialog->result : -1;
  return static_cast<int>(result);
}

}  // namespace vl::user::detail

// ---------------------------------------------------------------------------------------------
// DefDlgProc: the dialog class's procedure.

namespace {

bool returnsProcResult(UINT msg) {
  return (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) || msg == 0x0039 /* WM_COMPAREITEM */ ||
         msg == 0x002E /* WM_VKEYTOITEM */ || msg == 0x002F /* WM_CHARTOITEM */ || msg == WM_QUERYDRAGICON ||
         msg == WM_INITDIALOG;
}

void saveFocus(HWND dlg) {
  Window* d = own(dlg);
  HWND f = GetFocus();
  if (d && d->dialog && f && IsChild(dlg, f)) d->dialog->savedFocus = f;
}

void restoreFocus(HWND dlg) {
  Window* d = own(dlg);
  if (!d || !d->dialog) return;
  HWND f = d->dialog->savedFocus;
  // Nothing saved (the focus left when an owned modal box disabled the dialog): the control
  // the dialog started with, so that keys reach the dialog manager again.
  if (!f || !IsChild(dlg, f) || !IsWindowEnabled(f)) f = initialFocus(dlg);
  if (f)
    SetFocus(f);
}

}  // namespace

namespace vl::user::detail {
LRESULT CALLBACK dialogClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = own(hwnd);
  if (!w) return 0;
  if (!w->dialog) return DefWindowProcA(hwnd, msg, wParam, lParam);
  DLGPROC proc = w->dialog->proc;
  if (proc) {
    INT_PTR r = proc(hwnd, msg, wParam, lParam);
    w = own(hwnd);
    if (!w || !w->dialog) return r;
    if (r) return returnsProcResult(msg) ? r : w->dialog->msgResult;
  }
  DialogData& d = *w->dialog;
  switch (msg) {
    case WM_INITDIALOG:
      return FALSE;
    case WM_ERASEBKGND:
      return 1;
    case WM_SHOWWINDOW:
      if (!wParam) saveFocus(hwnd);
      return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE)
        saveFocus(hwnd);
      else
        restoreFocus(hwnd);
      return 0;
    case WM_SETFOCUS:
      restoreFocus(hwnd);
      return 0;
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(hwnd, IDCANCEL);
      if (!cancel || IsWindowEnabled(cancel))
        PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_SETDEFID: {
      d.defId = static_cast<WORD>(wParam);
      d.defIdSet = true;
      HWND f = GetFocus();
      setDefaultLook(hwnd, (f && IsChild(hwnd, f) && isPushButton(f)) ? f : nullptr);
      return TRUE;
    }
    case DM_GETDEFID: {
      if (d.defIdSet) return MAKELRESULT(d.defId, DC_HASDEFID);
      for (HWND c : w->children) {
        Window* cw = own(c);
        if (cw && isClass(*cw, "Button") && (cw->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
          return MAKELRESULT(static_cast<WORD>(cw->id), DC_HASDEFID);
      }
      return 0;
    }
    case WM_NEXTDLGCTL: {
      HWND target;
      if (LOWORD(lParam))
        target = reinterpret_cast<HWND>(wParam);
      else
        target = GetNextDlgTabItem(hwnd, GetFocus(), wParam ? TRUE : FALSE);
      if (target) dialogSetFocus(hwnd, target);
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(d.font);
    case WM_SETFONT:
      d.font = reinterpret_cast<HFONT>(wParam);
      w->font = d.font;
      return 0;
    case WM_COMMAND:
    case WM_NOTIFY:
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}
}  // namespace vl::user::detail

// ---------------------------------------------------------------------------------------------
// Creation from templates.

namespace {

std::span<const BYTE> templateBytes(const void* p) {
  const BYTE* b = static_cast<const BYTE*>(p);
  for (const auto& e : vl::kernel::moduleResources().entries()) {
    if (e.data.empty()) continue;
    const BYTE* lo = e.data.data();
    const BYTE* hi = lo + e.data.size();
    if (b >= lo && b < hi) return std::span<const BYTE>(b, static_cast<size_t>(hi - b));
  }
  // A template the program built in memory carries no size: it is read as far as its own
  // fields say, within this bound.
  return std::span<const BYTE>(b, 1u << 20);
}

HWND createDialog(HINSTANCE inst, const vl::user::DialogTemplate& t, HWND parent, DLGPROC proc,
                  LPARAM param) {
  auto& s = state();
  DWORD style = t.style;
  DWORD exStyle = t.exStyle;
  if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  if (style & DS_SYSMODAL) exStyle |= WS_EX_TOPMOST;
  if (style & DS_CONTROL) {
    style &= ~static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_POPUP);
    style |= WS_CHILD;
    exStyle |= WS_EX_CONTROLPARENT;
  }
  if ((style & WS_CHILD) && !own(parent)) return nullptr;

  int bx, by;
  HFONT font = nullptr;
  if ((style & DS_SETFONT) && t.font) {
    const auto& f = *t.font;
    font = fontFor(f.faceAnsi, f.pointSize, f.weight, f.italic, f.charset);
    baseUnitsFor(f.faceAnsi, f.pointSize, &bx, &by);
  } else {
    systemBaseUnits(&bx, &by);
  }
  auto du = [&](int v, bool vertical) { return mulDiv(v, vertical ? by : bx, vertical ? 8 : 4); };

  HWND owner = (parent && !(style & WS_CHILD)) ? topLevelOf(parent) : nullptr;
  RECT r{du(t.x, false), du(t.y, true), du(t.x, false) + du(t.cx, false), du(t.y, true) + du(t.cy, true)};
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  if (!(style & WS_CHILD)) {
    SIZE scr = vl::user::backend().screenSize();
    if (style & DS_CENTER) {
      RECT area{0, 0, scr.cx, scr.cy};
      if (owner) GetWindowRect(owner, &area);
      int w = r.right - r.left, h = r.bottom - r.top;
      r.left = area.left + ((area.right - area.left) - w) / 2;
      r.top = area.top + ((area.bottom - area.top) - h) / 2;
      r.right = r.left + w;
      r.bottom = r.top + h;
    } else if (!(style & DS_ABSALIGN) && owner) {
      POINT o{0, 0};
      ClientToScreen(owner, &o);
      OffsetRect(&r, o.x, o.y);
    }
    // Top-level dialogs are kept on the screen, their frame included.
    if (r.right > scr.cx) OffsetRect(&r, scr.cx - r.right, 0);
    if (r.bottom > scr.cy) OffsetRect(&r, 0, scr.cy - r.bottom);
    if (r.left < 0) OffsetRect(&r, -r.left, 0);
    if (r.top < 0) OffsetRect(&r, 0, -r.top);
  }

  std::string cls = "#32770";
  if (t.windowClass.isString()) cls = t.windowClass.textAnsi;
  s.nextIsDialog = true;
  HWND dlg = CreateWindowExA(exStyle, t.windowClass.isOrdinal() ? MAKEINTRESOURCEA(t.windowClass.ordinal) : cls.c_str(),
                             t.captionAnsi.c_str(), style & ~static_cast<DWORD>(WS_VISIBLE), r.left, r.top,
                             r.right - r.left, r.bottom - r.top, parent, nullptr, inst, nullptr);
  s.nextIsDialog = false;
  if (!dlg) return nullptr;
  Window* w = own(dlg);
  if (!w->dialog) w->dialog = std::make_unique<DialogData>();
  w->dialog->proc = proc;
  w->dialog->font = font;
  w->dialog->baseX = bx;
  w->dialog->baseY = by;
  w->font = font;
  if (font) send(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (!alive(dlg)) return nullptr;

  for (const auto& item : t.items) {
    std::string cname = item.className();
    if (cname.empty()) {
      if (style & DS_NOFAILCREATE) continue;
      DestroyWindow(dlg);
      return nullptr;
    }
    std::string title;
    if (item.title.isOrdinal()) {
      // An ordinal title (an SS_ICON static's icon) travels as 0xFF 0xFF and the WORD.
      title.push_back(static_cast<char>(0xFF));
      title.push_back(static_cast<char>(0xFF));
      title.push_back(static_cast<char>(item.title.ordinal & 0xFF));
      title.push_back(static_cast<char>(item.title.ordinal >> 8));
    } else if (item.title.isString()) {
      title = item.title.textAnsi;
    }
    const void* data = item.creationData.empty() ? nullptr : item.creationData.data();
    int x = du(item.x, false), y = du(item.y, true);
    HWND c = CreateWindowExA(item.exStyle | WS_EX_NOPARENTNOTIFY, cname.c_str(), title.c_str(),
                             item.style | WS_CHILD, x, y, du(item.cx, false), du(item.cy, true), dlg,
                             reinterpret_cast<HMENU>(static_cast<std::intptr_t>(item.controlId())), inst,
                             const_cast<void*>(data));
    if (!alive(dlg)) return nullptr;
    if (!c) {
      if (style & DS_NOFAILCREATE) continue;
      DestroyWindow(dlg);
      return nullptr;
    }
    if (font) send(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    Window* cw = own(c);
    Window* dw = own(dlg);
    if (cw && dw && isClass(*cw, "Button") && (cw->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && !dw->dialog->defIdSet) {
      dw->dialog->defId = static_cast<WORD>(cw->id);
      dw->dialog->defIdSet = true;
    }
  }
  if (!alive(dlg)) return nullptr;

  HWND first = initialFocus(dlg);
  LRESULT r2 = send(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  if (!alive(dlg)) return nullptr;
  if (r2) {
    // The dialog procedure may have moved the focus, or removed the control.
    if (first && alive(first) && IsChild(dlg, first)) dialogSetFocus(dlg, first);
  }
  if (!alive(dlg)) return nullptr;
  if (t.style & WS_VISIBLE) {
    ShowWindow(dlg, SW_SHOWNORMAL);
    UpdateWindow(dlg);
  }
  return alive(dlg) ? dlg : nullptr;
}

}  // namespace

namespace vl::user {

HWND createDialogIndirect(HINSTANCE inst, std::span<const BYTE> tmpl, HWND parent, DLGPROC proc, LPARAM param) {
  auto t = parseDialogTemplate(tmpl);
  if (!t) return nullptr;
  return createDialog(inst, *t, parent, proc, param);
}

INT_PTR dialogBoxIndirect(HINSTANCE inst, std::span<const BYTE> tmpl, HWND parent, DLGPROC proc, LPARAM param) {
  auto t = parseDialogTemplate(tmpl);
  if (!t) return -1;
  vl::user::DialogTemplate shown = *t;
  // The modal loop shows the dialog once it is idle, whatever the template says.
  shown.style &= ~static_cast<DWORD>(WS_VISIBLE);
  HWND dlg = createDialog(inst, shown, parent, proc, param);
  if (!dlg) return -1;
  Window* w = own(dlg);
  w->dialog->modal = true;
  HWND owner = w->owner;
  if (owner && own(owner) && IsWindowEnabled(owner) && !w->dialog->ended) {
    EnableWindow(owner, FALSE);
    if ((w = own(dlg)) != nullptr) w->dialog->disabledOwner = owner;
  }
  int result = runModalLoop(dlg);
  w = own(dlg);
  if (w && w->dialog && w->dialog->disabledOwner) {
    HWND o = w->dialog->disabledOwner;
    w->dialog->disabledOwner = nullptr;
    EnableWindow(o, TRUE);
  }
  if (alive(dlg)) DestroyWindow(dlg);
  return result;
}

}  // namespace vl::user

HWND CreateDialogIndirectParamA(HINSTANCE inst, LPCDLGTEMPLATEA tmpl, HWND parent, DLGPROC proc, LPARAM param) {
  if (!tmpl) return nullptr;
  return vl::user::createDialogIndirect(inst, templateBytes(tmpl), parent, proc, param);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE inst, LPCDLGTEMPLATEA tmpl, HWND parent, DLGPROC proc, LPARAM param) {
  if (!tmpl) return -1;
  return vl::user::dialogBoxIndirect(inst, templateBytes(tmpl), parent, proc, param);
}

namespace {
std::optional<std::span<const BYTE>> dialogResource(HINSTANCE inst, LPCSTR name) {
  HRSRC res = FindResourceA(reinterpret_cast<HMODULE>(inst), name, MAKEINTRESOURCEA(RT_DIALOG));
  if (!res) return std::nullopt;
  HGLOBAL g = LoadResource(reinterpret_cast<HMODULE>(inst), res);
  const void* p = g ? LockResource(g) : nullptr;
  DWORD size = SizeofResource(reinterpret_cast<HMODULE>(inst), res);
  if (!p || !size) return std::nullopt;
  return std::span<const BYTE>(static_cast<const BYTE*>(p), size);
}
}  // namespace

HWND CreateDialogParamA(HINSTANCE inst, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  auto bytes = dialogResource(inst, name);
  if (!bytes) return nullptr;
  return vl::user::createDialogIndirect(inst, *bytes, parent, proc, param);
}

BOOL EndDialog(HWND dlg, INT_PTR result) {
  Window* w = own(dlg);
  if (!w || !w->dialog) return FALSE;
  w->dialog->ended = true;
  w->dialog->result = result;
  if (HWND o = w->dialog->disabledOwner) {
    w->dialog->disabledOwner = nullptr;
    EnableWindow(o, TRUE);
  }
  if (alive(dlg)) ShowWindow(dlg, SW_HIDE);
  // Wakes a modal loop that waits.
  if (alive(dlg)) PostMessageA(dlg, WM_NULL, 0, 0);
  return TRUE;
}

BOOL MapDialogRect(HWND dlg, LPRECT r) {
  Window* w = own(dlg);
  if (!w || !w->dialog || !r) return FALSE;
  int bx = w->dialog->baseX, by = w->dialog->baseY;
  if (!bx) systemBaseUnits(&bx, &by);
  r->left = mulDiv(r->left, bx, 4);
  r->right = mulDiv(r->right, bx, 4);
  r->top = mulDiv(r->top, by, 8);
  r->bottom = mulDiv(r->bottom, by, 8);
  return TRUE;
}

LONG GetDialogBaseUnits() {
  int bx, by;
  systemBaseUnits(&bx, &by);
  return MAKELONG(bx, by);
}

// ---------------------------------------------------------------------------------------------
// Keyboard navigation.

HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
  Window* d = own(dlg);
  if (!d) return nullptr;
  const std::vector<HWND>& kids = d->children;
  if (kids.empty()) return nullptr;
  HWND start = ctl ? directChildOf(dlg, ctl) : nullptr;
  size_t n = kids.size();
  size_t pos;
  if (start) {
    pos = static_cast<size_t>(std::find(kids.begin(), kids.end(), start) - kids.begin());
  } else {
    pos = previous ? 0 : n - 1;  // so that the first step lands on the first (or last) control
  }
  for (size_t i = 1; i <= n; ++i) {
    size_t k = previous ? (pos + n - i) % n : (pos + i) % n;
    HWND h = kids[k];
    Window* w = own(h);
    if (w && (w->style & WS_TABSTOP) && canTakeFocus(h)) return h;
  }
  return start ? start : nullptr;
}


namespace {

// The next control of ctl's group (the arrow keys' step), as Windows' GetNextDlgGroupItem.
HWND nextGroupItem(HWND dlg, HWND ctl, BOOL previous) {
  Window* d = own(dlg);
  if (!d) return nullptr;
  const std::vector<HWND>& kids = d->children;
  if (kids.empty()) return nullptr;
  HWND start = ctl ? directChildOf(dlg, ctl) : nullptr;
  if (!start) return GetNextDlgTabItem(dlg, nullptr, previous);
  size_t pos = static_cast<size_t>(std::find(kids.begin(), kids.end(), start) - kids.begin());
  // The group runs from the control marked WS_GROUP up to the next one so marked.
  size_t first = pos;
  while (first > 0 && !(own(kids[first])->style & WS_GROUP)) --first;
  size_t last = pos + 1;
  while (last < kids.size() && !(own(kids[last])->style & WS_GROUP)) ++last;
  size_t n = last - first;
  for (size_t i = 1; i <= n; ++i) {
    size_t k = first + (previous ? (pos - first + n - i) % n : (pos - first + i) % n);
    if (canTakeFocus(kids[k])) return kids[k];
  }
  return start;
}

}  // namespace

BOOL IsDialogMessageA(HWND dlg, LPMSG msg) {
  if (!dlg || !msg || !own(dlg)) return FALSE;
  if (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    UINT vk = static_cast<UINT>(msg->wParam);
    LRESULT code = send(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    if (!alive(dlg)) return TRUE;
    if (!(code & DLGC_WANTALLKEYS)) {
      switch (vk) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          if (HWND next = GetNextDlgTabItem(dlg, GetFocus(), GetKeyState(VK_SHIFT) < 0 ? TRUE : FALSE))
            dialogSetFocus(dlg, next);
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
          if (code & DLGC_WANTARROWS) break;
          if (HWND next = nextGroupItem(dlg, GetFocus(), (vk == VK_LEFT || vk == VK_UP) ? TRUE : FALSE))
            dialogSetFocus(dlg, next);
          return TRUE;
        case VK_ESCAPE: {
          HWND cancel = GetDlgItem(dlg, IDCANCEL);
          if (cancel && !IsWindowEnabled(cancel)) return TRUE;
          send(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
          return TRUE;
        }
        case VK_RETURN:
        case VK_EXECUTE: {
          HWND focus = GetFocus();
          int id;
          if (focus && IsChild(dlg, focus) && isPushButton(focus)) {
            id = GetDlgCtrlID(focus);
          } else {
            LRESULT def = send(dlg, DM_GETDEFID, 0, 0);
            id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
          }
          HWND button = GetDlgItem(dlg, id);
          if (button && !IsWindowEnabled(button)) return TRUE;
          send(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
          return TRUE;
        }
        default:
          break;
      }
    }
  }
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Item helpers.

LRESULT SendDlgItemMessageA(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SendMessageA(c, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemTextA(HWND dlg, int id, LPCSTR text) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SetWindowTextA(c, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dlg, int id, LPSTR buffer, int max) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) {
    if (buffer && max > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(c, buffer, max));
}

BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
  std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemTextA(dlg, id, s.c_str());
}

UINT GetDlgItemInt(HWND dlg, int id, BOOL* ok, BOOL isSigned) {
  if (ok) *ok = FALSE;
  HWND c = GetDlgItem(dlg, id);
  if (!c) return 0;
  int len = GetWindowTextLengthA(c);
  std::string s(static_cast<size_t>(len) + 1, '\0');
  GetWindowTextA(c, s.data(), len + 1);
  s.resize(static_cast<size_t>(len));
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (isSigned && i < s.size() && s[i] == '-') {
    neg = true;
    ++i;
  }
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return 0;
  unsigned long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
    if (v > 0xFFFFFFFFull) return 0;
  }
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i != s.size()) return 0;
  if (isSigned && (neg ? v > 0x80000000ull : v > 0x7FFFFFFFull)) return 0;
  if (ok) *ok = TRUE;
  return neg ? static_cast<UINT>(-static_cast<long long>(v)) : static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) return FALSE;
  SendMessageA(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  return c ? static_cast<UINT>(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
}
