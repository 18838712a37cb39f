// MessageBoxA: a modal dialog that the window system builds itself.
#include <algorithm>
#include <cstring>

#include "state.h"
#include "user/dialog.h"

using namespace vl::user::detail;

namespace {

// Child ids must differ from those of the buttons (1 to 11), because layout finds each control
// again by its id.
constexpr int kTextId = 0xFFFF;
constexpr int kIconId = 0x0014;
// These measures are pixels, not dialog units: layout passes them straight to MoveWindow.
constexpr int kMargin = 11;
constexpr int kButtonW = 75;
constexpr int kButtonH = 23;
constexpr int kButtonGap = 6;

struct Button {
  int id;
  const char* label;
};

// Lives on MessageBoxA's stack for the whole call; the dialog procedure reaches it through a
// pointer kept in DWLP_USER.
struct Params {
  std::string text;
  std::string caption;
  UINT type = 0;
  std::vector<Button> buttons;
  int defIndex = 0;
  HICON icon = nullptr;
};

// The order counts twice: it is the left-to-right order on screen, and defIndex indexes into it.
// MB_OK and unknown types both get the single OK button.
std::vector<Button> buttonsFor(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    case MB_CANCELTRYCONTINUE: return {{IDCANCEL, "Cancel"}, {IDTRYAGAIN, "&Try Again"}, {IDCONTINUE, "&Continue"}};
    default: return {{IDOK, "OK"}};
  }
}

LPCSTR iconFor(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return IDI_HAND;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
    case MB_ICONASTERISK: return IDI_ASTERISK;
    default: return nullptr;
  }
}

bool hasButton(const Params& p, int id) {
  return std::any_of(p.buttons.begin(), p.buttons.end(), [id](const Button& b) { return b.id == id; });
}

// The text's extent in the box's font (6 x 13 pixels a byte-column and a line), wrapped at a
// width that keeps the box within the screen.
SIZE textExtent(const std::string& text, int maxWidth) {
  int lines = 0, widest = 0;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    int w = static_cast<int>(line.size()) * 6;
    // Rounds up, and an empty line still takes one row. With maxWidth 480, a line of 100 bytes is
    // 600 pixels wide, so it counts as 2 rows and 26 pixels of height.
    int rows = std::max(1, (w + maxWidth - 1) / maxWidth);
    lines += rows;
    widest = std::max(widest, std::min(w, maxWidth));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return SIZE{widest, lines * 13};
}

// Works in client coordinates first, then grows the result by the frame. "Hello" with only OK and
// no icon needs 52 pixels for the text and 97 for the button row, so the minimum of 120 wins; the
// height is 11 + 13 + 11 + 23 + 11 = 69.
void layout(HWND dlg, const Params& p) {
  SIZE scr = vl::user::backend().screenSize();
  int textX = kMargin + (p.icon ? 32 + kMargin + 4 : 0);
  SIZE text = textExtent(p.text, std::max(200, static_cast<int>(scr.cx * 3 / 5)));
  int rowW = static_cast<int>(p.buttons.size()) * kButtonW + (static_cast<int>(p.buttons.size()) - 1) * kButtonGap;
  int bodyH = std::max(p.icon ? 32 : 0, static_cast<int>(text.cy));
  int clientW = std::max({textX + static_cast<int>(text.cx) + kMargin, rowW + 2 * kMargin, 120});
  int clientH = kMargin + bodyH + kMargin + kButtonH + kMargin;

  if (HWND icon = GetDlgItem(dlg, kIconId)) MoveWindow(icon, kMargin, kMargin, 32, 32, FALSE);
  // Centres a text shorter than the icon beside it: 13 pixels against 32 puts it 9 below the
  // margin.
  int textY = kMargin + (bodyH - static_cast<int>(text.cy)) / 2;
  if (HWND t = GetDlgItem(dlg, kTextId)) MoveWindow(t, textX, textY, text.cx, text.cy, FALSE);
  int x = (clientW - rowW) / 2, y = kMargin + bodyH + kMargin;
  for (const Button& b : p.buttons) {
    if (HWND h = GetDlgItem(dlg, b.id)) MoveWindow(h, x, y, kButtonW, kButtonH, FALSE);
    x += kButtonW + kButtonGap;
  }
  RECT r{0, 0, clientW, clientH};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongA(dlg, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(dlg, GWL_EXSTYLE)));
  // The adjusted rectangle can start at negative coordinates, so the full size is the difference
  // of its edges.
  int w = r.right - r.left, h = r.bottom - r.top;
  // A box larger than the screen starts at 0, which keeps its caption and system menu reachable.
  MoveWindow(dlg, std::max(0, (static_cast<int>(scr.cx) - w) / 2), std::max(0, (static_cast<int>(scr.cy) - h) / 2), w, h,
             FALSE);
}

INT_PTR CALLBACK messageBoxProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto* p = reinterpret_cast<Params*>(lParam);
      SetWindowLongPtrA(dlg, DWLP_USER, lParam);
      SetWindowTextA(dlg, p->caption.c_str());
      HINSTANCE inst = nullptr;
      HFONT font = reinterpret_cast<HFONT>(SendMessageA(dlg, WM_GETFONT, 0, 0));
      if (p->icon) {
        HWND icon = CreateWindowExA(WS_EX_NOPARENTNOTIFY, "Static", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, 0, 0,
                                    32, 32, dlg, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(kIconId)), inst,
                                    nullptr);
        SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(p->icon), 0);
      }
      // SS_NOPREFIX shows an ampersand in the text as it is. The size stays zero until layout
      // runs.
      HWND text = CreateWindowExA(WS_EX_NOPARENTNOTIFY, "Static", p->text.c_str(),
                                  WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0, dlg,
                                  reinterpret_cast<HMENU>(static_cast<std::intptr_t>(kTextId)), inst, nullptr);
      SendMessageA(text, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      HWND def = nullptr;
      for (size_t i = 0; i < p->buttons.size(); ++i) {
        const Button& b = p->buttons[i];
        bool isDef = static_cast<int>(i) == p->defIndex;
        // Only the first button opens a group, so the arrow keys move among all the buttons, while
        // Tab can stop at each.
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) |
                      (isDef ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        HWND h = CreateWindowExA(WS_EX_NOPARENTNOTIFY, "Button", b.label, style, 0, 0, kButtonW, kButtonH, dlg,
                                 reinterpret_cast<HMENU>(static_cast<std::intptr_t>(b.id)), inst, nullptr);
        SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (isDef) def = h;
      }
      // Tells the dialog which button Enter presses; the BS_DEFPUSHBUTTON style alone only draws
      // it as the default.
      if (def) SendMessageA(dlg, DM_SETDEFID, static_cast<WPARAM>(GetDlgCtrlID(def)), 0);
      // Must follow the creation of the controls, since layout looks them up with GetDlgItem.
      layout(dlg, *p);
      if (def) {
        dialogSetFocus(dlg, def);
      }
      return FALSE;  // the focus is set
    }
    case WM_COMMAND: {
      auto* p = reinterpret_cast<Params*>(GetWindowLongPtrA(dlg, DWLP_USER));
      // The pointer is null before WM_INITDIALOG and again once MessageBoxA clears it ahead of
      // destroying the box.
      if (!p) return FALSE;
      int id = LOWORD(wParam);
      // Help leaves the box open, so it has to be caught before hasButton would end the dialog
      // with it.
      if (id == IDHELP) return TRUE;
      // An id without a button is swallowed: Esc sends IDCANCEL, which does nothing in a Yes/No
      // box.
      if (hasButton(*p, id)) {
        EndDialog(dlg, id);
      } else if (id == IDCANCEL && p->buttons.size() == 1 && p->buttons[0].id == IDOK) {
        // Esc and the close box answer a box with only OK as OK.
        EndDialog(dlg, IDOK);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Low byte first, as dialog templates are little-endian: 0x1234 becomes 34 12.
void put16(std::vector<BYTE>& b, unsigned v) {
  b.push_back(static_cast<BYTE>(v & 0xFF));
  b.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
}
void put32(std::vector<BYTE>& b, DWORD v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// Writes a DLGTEMPLATE field by field; the order and the widths are the format. DS_SETFONT
// requires the point size and the face name after the caption.
std::vector<BYTE> boxTemplate(UINT type) {
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_NOIDLEMSG;
  if (type & MB_SYSTEMMODAL) style |= DS_SYSMODAL;
  DWORD ex = (type & (MB_TOPMOST | MB_SYSTEMMODAL)) ? WS_EX_TOPMOST : 0;
  std::vector<BYTE> b;
  put32(b, style);
  put32(b, ex);
  put16(b, 0);  // no items: the dialog procedure makes them
  put16(b, 0);
  put16(b, 0);
  // Width and height are provisional, as layout sizes the box during WM_INITDIALOG.
  put16(b, 100);
  put16(b, 50);
  put16(b, 0);  // menu
  put16(b, 0);  // class
  put16(b, 0);  // caption: set as bytes afterwards
  put16(b, 8);
  // Template strings are 16-bit, so each byte is widened, and a zero word ends the name.
  for (char c : std::string("MS Sans Serif")) put16(b, static_cast<BYTE>(c));
  put16(b, 0);
  return b;
}

}  // namespace

int MessageBoxA(HWND hwnd, LPCSTR text, LPCSTR caption, UINT type) {
  Params p;
  p.text = text ? text : "";
  p.caption = caption ? caption : "Error";
  p.type = type;
  p.buttons = buttonsFor(type);
  // Added before the default is checked, so Help can be the default button too.
  if (type & MB_HELP) p.buttons.push_back(Button{IDHELP, "Help"});
  // MB_DEFBUTTON2 is 0x100 and gives index 1. MB_DEFBUTTON3 on a Yes/No box gives 2, which is out
  // of range and falls back to the first button.
  p.defIndex = static_cast<int>((type & MB_DEFMASK) >> 8);
  if (p.defIndex >= static_cast<int>(p.buttons.size())) p.defIndex = 0;
  if (LPCSTR icon = iconFor(type)) p.icon = LoadIconA(nullptr, icon);

  // A child window is replaced by its top-level window, as that is the one to disable. A handle
  // that is not one of our own windows gives a box without an owner.
  HWND owner = (hwnd && own(hwnd)) ? topLevelOf(hwnd) : nullptr;
  std::vector<BYTE> tmpl = boxTemplate(type);
  HWND box = vl::user::createDialogIndirect(nullptr, tmpl, owner, messageBoxProc, reinterpret_cast<LPARAM>(&p));
  if (!box) return 0;
  Window* w = own(box);
  w->dialog->modal = true;
  w->dialog->messageBox = true;
  // An owner that is already disabled is left alone, so that closing this box does not enable it
  // too early.
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    // Looked up again because EnableWindow sends messages, and their handlers may have destroyed
    // the box.
    if ((w = own(box)) != nullptr) w->dialog->disabledOwner = owner;
  }
  vl::user::MessageBoxInfo info;
  info.owner = owner;
  info.text = p.text;
  info.caption = p.caption;
  info.type = type;
  // Remembered so that the backend gets messageBoxClosed exactly when it got messageBoxOpened,
  // even if the box dies in between.
  bool opened = alive(box);
  if (opened) backendRef().messageBoxOpened(box, info);
  int result = alive(box) ? runModalLoop(box) : -1;
  w = own(box);
  if (w && w->dialog && w->dialog->disabledOwner) {
    HWND o = w->dialog->disabledOwner;
    // Cleared before EnableWindow, whose handlers can run code that looks at this dialog again.
    w->dialog->disabledOwner = nullptr;
    // Comes before DestroyWindow, so the owner can take the activation back when the box goes.
    EnableWindow(o, TRUE);
  }
  if (result < 0) result = 0;
  if (opened) backendRef().messageBoxClosed(box, result);
  if (alive(box)) {
    // Messages sent during destruction then find no Params.
    SetWindowLongPtrA(box, DWLP_USER, 0);
    DestroyWindow(box);
  }
  return result;
}
