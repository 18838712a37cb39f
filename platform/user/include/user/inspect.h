// Read access to the window system's state, for backends that mirror it and for tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "user/winuser.h"

namespace vl::user {

enum class ShowState { Normal, Minimized, Maximized };

struct WindowState {
  HWND hwnd = nullptr;
  bool foreign = false;
  std::string className;  // "#32770" for dialogs; controls "Edit", "Button", "Static"
  std::string text;       // CP949 bytes
  DWORD style = 0;
  DWORD exStyle = 0;
  int id = 0;             // GWLP_ID of a child
  HWND parent = nullptr;  // child windows only
  HWND owner = nullptr;   // top-level windows only
  RECT windowRect{};      // screen coordinates
  RECT clientRect{};      // client coordinates (left and top 0)
  RECT clientScreenRect{};// the client area in screen coordinates
  bool visible = false;   // WS_VISIBLE of the window itself
  bool shown = false;     // visible with every ancestor visible (IsWindowVisible)
  bool enabled = false;   // !WS_DISABLED
  bool topmost = false;
  bool isDialog = false;
  bool isMessageBox = false;
  ShowState showState = ShowState::Normal;
  HICON iconBig = nullptr;    // WM_SETICON
  HICON iconSmall = nullptr;
  HICON controlIcon = nullptr;  // SS_ICON statics, BM_SETIMAGE buttons
  HFONT font = nullptr;         // WM_SETFONT (dialogs and their controls)
  HMENU menu = nullptr;         // menu bar
  // EDIT: the selection (byte offsets), BUTTON: pushed/default/checked.
  DWORD selStart = 0;
  DWORD selEnd = 0;
  bool pushed = false;
  bool defaultButton = false;
  UINT checked = BST_UNCHECKED;
  UINT scrollBarsDisabled[2] = {0, 0};  // ESB_* arrows disabled, horizontal then vertical
};

std::optional<WindowState> windowState(HWND hwnd);
// The window's text as the window system holds it (CP949 bytes), without a copy: valid until
// the text next changes or the window goes. Empty for foreign windows and non-windows.
std::string_view windowTextView(HWND hwnd);
// An EDIT control's selection in bytes: where it was started and where the caret is.
struct EditSelection {
  DWORD anchor = 0;
  DWORD caret = 0;
};
std::optional<EditSelection> editSelection(HWND hwnd);
// Top-level windows, topmost first then the rest, each in z-order (top first).
std::vector<HWND> topLevelWindows();
// Children in z-order (top first), which is also tab order for dialog controls.
std::vector<HWND> childWindows(HWND parent);
HWND focusWindow();
HWND activeWindow();

struct MenuItemState {
  UINT flags = 0;  // MF_SEPARATOR, MF_POPUP, MF_GRAYED, MF_CHECKED ...
  UINT_PTR id = 0;
  std::string text;
  HMENU popup = nullptr;
};
std::vector<MenuItemState> menuItems(HMENU menu);
// The window's system menu (made on first use, as GetSystemMenu(hwnd, FALSE)), its items'
// states brought up to date; nullptr without WS_SYSMENU. Pick an item with
// input::systemCommand.
HMENU systemMenu(HWND hwnd);

struct FontInfo {
  std::string face;  // CP949
  int pointSize = 0;
  int weight = 0;
  bool italic = false;
  int charset = 1;
  int baseX = 0;  // the dialog base units the window system uses for it
  int baseY = 0;
};
std::optional<FontInfo> fontInfo(HFONT font);

// The images of an icon, as its group resource lists them (each an RT_ICON resource: a DIB
// beginning with BITMAPINFOHEADER, or a PNG). Empty for handles that are not icons.
struct IconImage {
  int width = 0;
  int height = 0;
  int bitCount = 0;
  std::vector<BYTE> data;
};
std::vector<IconImage> iconImages(HICON icon);
// The size the icon was loaded at (LoadIcon: SM_CXICON x SM_CYICON); 0 x 0 for no icon.
SIZE iconSize(HICON icon);
// The standard icons (IDI_*) have no images; this names them: "exclamation", "hand",
// "question", "asterisk", "application", or empty.
std::string standardIconName(HICON icon);
std::string standardCursorName(HCURSOR cursor);

// An indented dump of the window tree (class, id, text, rects, flags), for test failures.
std::string dumpWindowTree();

}  // namespace vl::user
