// The user's input, as a backend reports it: each call turns into the window messages that
// Windows would generate, posted to the thread's queue (keys to the focused window, mouse to
// the window under the pointer), so that the modal loops and IsDialogMessage see them.
// Input to a disabled window, or to one whose top-level window is disabled (the owner of a
// modal dialog), is dropped as Windows drops it.
#pragma once

#include <string_view>

#include "user/winuser.h"

namespace vl::user::input {

// WM_KEYDOWN/WM_KEYUP (WM_SYSKEYDOWN/UP while Alt is held, and for VK_MENU/VK_F10) to the
// focused window, or the active window when nothing has the focus. TranslateMessage turns
// key-downs into WM_CHAR after the US layout (letters, digits, space, Enter, Esc, Tab,
// Backspace). Modifiers are tracked for GetKeyState once the message is retrieved.
void keyDown(UINT vk);
void keyUp(UINT vk);
// Down and up; with shift/ctrl/alt, those keys are pressed around it.
void pressKey(UINT vk, bool shift = false, bool ctrl = false, bool alt = false);
// Text that no key of the US layout produces (IME, other layouts): WM_CHAR per byte.
void typeText(std::string_view ansiText);

enum class Button { Left, Right, Middle };
// Mouse input at a point in the target window's client coordinates. A press activates the
// target's top-level window and, for buttons and edits, takes the focus.
void mouseMove(HWND target, POINT client);
void mouseButton(HWND target, POINT client, Button button, bool down);
// Press and release at the centre of the target's client area.
void click(HWND target);
// The pointer left the window (WM_MOUSELEAVE when TrackMouseEvent asked for it).
void mouseLeave(HWND target);

// The close box: WM_SYSCOMMAND SC_CLOSE, posted.
void closeBox(HWND topLevel);
// An item picked from the system menu or another presentation of it: WM_SYSCOMMAND id.
void systemCommand(HWND topLevel, UINT command);
// The desktop moved or resized a top-level window (the window manager, a drag): the window
// system takes the new rectangle (screen coordinates) and sends WM_WINDOWPOSCHANGING/CHANGED,
// WM_SIZE and WM_MOVE as SetWindowPos does. `interactive` brackets it with
// WM_ENTERSIZEMOVE/WM_EXITSIZEMOVE and sends WM_SIZING or WM_MOVING first, whose handler may
// change the rectangle.
void desktopSetRect(HWND topLevel, RECT windowRect, bool interactive = false);
// The desktop activated a top-level window (a click on its frame, the task bar).
void desktopActivate(HWND topLevel);
// Minimised, maximised or restored by the desktop.
void desktopShowState(HWND topLevel, int nCmdShow);

}  // namespace vl::user::input
