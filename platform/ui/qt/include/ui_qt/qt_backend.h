// The Qt 6 Widgets backend: every window of the window system shown as a real window on the
// desktop (X11, Wayland, or Qt's offscreen platform), the user's input turned back into window
// messages. The window system stays the one source of truth; Qt only shows it.
#pragma once

#include <functional>
#include <string>

#include "user/winuser.h"

class QWidget;

namespace vl::ui::qt {

// Creates the QApplication (argc/argv as Qt takes them: they must outlive the application,
// and Qt's own options such as -platform are removed) and installs the backend with
// vl::user::setBackend. Fonts: a Latin family, then NanumGothic for Korean. Call once, on the
// thread that runs the window system, before the first window is created.
// When Qt cannot start a platform (no display it can reach), cannotStart, if given, gets the
// reason in one line (e.g. "could not connect to display :1") and must end the process;
// without it, or if it returns, Qt aborts as it does.
void install(int& argc, char** argv, std::function<void(const std::string& reason)> cannotStart = {});

// Puts the window system back on its plain backend, deletes every mirrored widget and the
// QApplication. Safe to call when not installed.
void uninstall();

bool installed();

// The widget that shows `hwnd` (a top-level window or a control), or nullptr. For tests and
// benchmarks; a caller must not change it.
QWidget* widgetFor(HWND hwnd);

// Applies every change the window system has announced and not yet shown, then lets Qt
// process its pending events (layout, paint) without waiting. The loop does this on each
// wait; tests and benchmarks call it to settle.
void settle();

}  // namespace vl::ui::qt
