// The window system's internal state: one table of handles, the classes, the queue, timers,
// hooks, menus and icons. One thread; nothing here is locked.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text_bytes.h"
#include "user/backend.h"
#include "user/foreign.h"
#include "user/inspect.h"
#include "user/loop.h"
#include "user/winuser.h"

namespace vl::user::detail {

// Code that opens this namespace sees the public vl::user names too.
using namespace vl::user;

struct WindowClass {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  bool system = false;
};

struct Insets {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct DialogData {
  DLGPROC proc = nullptr;
  LONG_PTR msgResult = 0;
  LONG_PTR user = 0;
  HFONT font = nullptr;
  int baseX = 0;  // dialog base units of the dialog's font
  int baseY = 0;
  WORD defId = 0;  // DM_SETDEFID; 0 while unset
  bool defIdSet = false;
  HWND savedFocus = nullptr;
  bool ended = false;
  INT_PTR result = 0;
  bool modal = false;          // run by DialogBox/MessageBox
  HWND disabledOwner = nullptr;  // re-enabled when the modal loop ends
  bool messageBox = false;
};

struct EditData {
  DWORD anchor = 0;  // selection: anchor and caret (byte offsets)
  DWORD caret = 0;
  DWORD limit = 0x7FFFFFFE;
  bool modified = false;
  int pendingLead = -1;  // the lead byte of a double-byte character typed in two WM_CHARs
};

struct ButtonData {
  UINT state = 0;  // BST_CHECKED/INDETERMINATE | BST_PUSHED | BST_FOCUS
  bool tracking = false;
};

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;  // WS_CHILD windows
  HWND owner = nullptr;   // top-level windows
  std::vector<HWND> children;  // z-order, top first
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  std::vector<BYTE> extra;
  TextBytes text;
  RECT rect{};  // window rectangle: parent's client coordinates, screen for top-level
  ShowState showState = ShowState::Normal;
  RECT restoreRect{};
  HICON iconBig = nullptr;
  HICON iconSmall = nullptr;
  HICON controlIcon = nullptr;
  HFONT font = nullptr;
  HMENU menu = nullptr;     // menu bar of a top-level window
  HMENU sysMenu = nullptr;  // the window's own copy of the system menu
  bool invalid = false;
  bool eraseBackground = false;
  bool destroying = false;
  bool created = false;  // WM_NCCREATE done
  std::map<std::string, HANDLE> props;
  UINT scrollDisabled[2] = {0, 0};
  std::unique_ptr<DialogData> dialog;
  std::unique_ptr<EditData> edit;
  std::unique_ptr<ButtonData> button;
  DWORD trackFlags = 0;  // TrackMouseEvent
  bool foreign = false;
  std::shared_ptr<ForeignWindowProvider> provider;
  bool foreignGone = false;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT period = 0;
  TIMERPROC proc = nullptr;
  Millis due{0};
  std::uint64_t serial = 0;  // creation order, for ties
};

struct Hook {
  HHOOK handle = nullptr;
  int type = 0;
  HOOKPROC proc = nullptr;
  DWORD threadId = 0;  // 0: all threads
  bool removed = false;
};

struct MenuItem {
  UINT flags = 0;
  UINT_PTR id = 0;
  std::string text;
  HMENU popup = nullptr;
};

struct Menu {
  bool popup = false;
  bool system = false;
  HWND systemOwner = nullptr;
  std::vector<MenuItem> items;
};

struct Icon {
  bool shared = false;
  bool cursor = false;
  std::string standardName;  // IDI_/IDC_ icons and cursors
  int width = 0;
  int height = 0;
  std::vector<IconImage> images;
};

struct Font {
  std::string face;
  int pointSize = 0;
  int weight = 0;
  bool italic = false;
  int charset = 1;
  int baseX = 0;
  int baseY = 0;
};

struct FdWatch {
  int fd = -1;
  std::shared_ptr<std::function<void()>> callback;
};

struct State {
  std::unordered_map<HWND, std::unique_ptr<Window>> windows;
  std::uintptr_t nextHandle = 0x10010;
  std::vector<HWND> topLevels;  // z-order, topmost windows first, top first in each band
  std::vector<std::shared_ptr<WindowClass>> classes;
  ATOM nextAtom = 0xC100;
  std::map<std::string, UINT> registeredMessages;  // upper-cased name -> id
  UINT nextRegisteredMessage = 0xC000;

  std::deque<MSG> queue;
  bool quitPosted = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  std::uint64_t timerSerial = 0;
  UINT_PTR nextThreadTimerId = 0x7FFF;
  std::vector<FdWatch> fds;
  std::vector<Hook> hooks;
  std::uintptr_t nextHook = 0x20010;
  int hookDepth = 0;

  std::unordered_map<HMENU, std::unique_ptr<Menu>> menus;
  std::uintptr_t nextMenu = 0x30010;
  std::unordered_map<HICON, std::unique_ptr<Icon>> icons;
  std::uintptr_t nextIcon = 0x40010;
  std::map<std::pair<int, std::uintptr_t>, HICON> sharedIcons;  // (kind, name) -> handle
  std::unordered_map<HFONT, Font> fonts;
  std::uintptr_t nextFont = 0x50010;

  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  HWND hover = nullptr;  // the window the pointer is over
  HCURSOR cursor = nullptr;
  POINT cursorPos{0, 0};
  BYTE keyState[256] = {};
  int sendDepth = 0;
  POINT nextDefaultPos{26, 26};
  bool nextIsDialog = false;  // the next CreateWindowEx makes a dialog of a custom class

  std::shared_ptr<Backend> backend;
};

State& state();
Backend& backendRef();

// Handles.
Window* find(HWND hwnd);        // own or foreign entry, nullptr when not a window
Window* own(HWND hwnd);         // own windows only
bool alive(HWND hwnd);
HWND newHandle();

// Geometry.
Insets frameInsets(DWORD style, DWORD exStyle, bool menu);
Insets frameOf(const Window& w);
POINT clientOriginScreen(const Window& w);
RECT windowRectScreen(const Window& w);
RECT clientRect(const Window& w);
HWND topLevelOf(HWND hwnd);

// Notifications to the backend.
void notifyChanged(HWND hwnd, unsigned changes);

// Window operations shared across the sources.
LRESULT send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// What replacing `before` by `after` changes: an addition at the front when the old text is
// the new one's tail (nothing at all when they are equal), else the whole text.
TextChange textChangeOf(std::string_view before, std::string_view after);
// The window's whole text replaced, the backend told of `change` (textChangeOf the two texts).
void storeTextBytes(Window& w, std::string_view text, const TextChange& change);
void setTextBytes(Window& w, std::string_view text);
// `removed` bytes at `offset` replaced by `with`, in place.
void spliceTextBytes(Window& w, std::size_t offset, std::size_t removed, std::string_view with);
void invalidate(HWND hwnd, bool erase);
bool isDialogWindow(const Window& w);
bool isClass(const Window& w, const char* name);
std::shared_ptr<WindowClass> findClass(LPCSTR name, HINSTANCE instance);
void registerSystemClasses();
void destroyWindowsOf(HWND hwnd);  // timers etc. of a window being destroyed
void killTimersOf(HWND hwnd);
void activateSomeOther(HWND leaving);
void bringToTop(HWND hwnd);
// Puts the window in its siblings' z-order after `after` (HWND_TOP, HWND_BOTTOM or a sibling),
// a top-level window within its band: the topmost windows, or the ones below them.
void insertZOrder(Window& w, HWND after);
void removeFromZOrder(HWND hwnd);

// Controls, dialogs, menus.
LRESULT CALLBACK editProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK buttonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK staticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK dialogClassProc(HWND, UINT, WPARAM, LPARAM);
void dialogSetFocus(HWND dlg, HWND ctl);
int runModalLoop(HWND dlg);
HMENU systemMenuFor(HWND hwnd, bool create);
void destroySystemMenu(HWND hwnd);
UINT trackMenu(HMENU menu, UINT flags, POINT pt, HWND owner, bool system);
HICON standardIcon(LPCSTR id);
HCURSOR standardCursor(LPCSTR id);
HFONT fontFor(const std::string& face, int pointSize, int weight, bool italic, int charset);
void baseUnitsFor(const std::string& face, int pointSize, int* baseX, int* baseY);
void systemBaseUnits(int* baseX, int* baseY);
bool isLeadByte(BYTE b);
// WM_COMMAND with `code` to the control's parent.
void notifyParent(HWND control, WORD code);
// A control's WM_SETFONT and WM_GETFONT.
LRESULT controlFont(Window& w, UINT msg, WPARAM wParam);

// Loop.
bool getMessage(MSG* msg, HWND hwnd, UINT min, UINT max, bool remove, bool wait);
void resetLoopState();
void resetMenusAndIcons();

}  // namespace vl::user::detail

namespace vl::user::detail {
ATOM registerClass(const WNDCLASSEXA& wc, bool system);
LRESULT callHooks(int type, int code, WPARAM wParam, LPARAM lParam);
std::string upperName(std::string_view s);
void resetInputState();
}  // namespace vl::user::detail
