// The shell layer beyond the Win32 surface: how ShellExecute runs the desktop's opener, and
// where beeps go.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "base/wintypes.h"

namespace vl::shell {

// The opener ShellExecuteA runs: the VELLOC_OPENER environment variable when it is set and not
// empty (a path, or a name looked up on PATH), else "xdg-open".
//
// How ShellExecuteA treats it:
//  - argv is { opener, target }: the target is one argument whatever it holds (spaces, quotes,
//    ';', "$(...)"), since nothing passes through a shell. A target that is not a URL (no
//    scheme of two or more characters) is a path in the Windows view and is mapped to the host
//    path; a relative path that would be read as an option ("-x") is passed as "./-x".
//  - The opener gets /dev/null as stdin, no descriptors beyond stdout and stderr, default
//    signal handling, and a session of its own, so that what it starts outlives this process
//    and its terminal as a desktop application would.
//  - Success is an opener that exits with 0. Exit status 2 (xdg-open: no such file) gives
//    SE_ERR_FNF; any other status or a signal gives SE_ERR_NOASSOC; an opener that cannot be
//    run gives SE_ERR_NOASSOC (not found), SE_ERR_ACCESSDENIED (not executable) or SE_ERR_OOM.
//  - The wait is bounded (openerTimeout()), since this blocks the thread's one loop: an opener
//    that is still running then has started its handler in the foreground (xdg-open does so on
//    desktops without a launcher service), which counts as success. Such an opener is reaped
//    later, by the loop when it sees the opener end, or at the next ShellExecuteA.
std::string openerPath();

// Default 2000 ms.
void setOpenerTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds openerTimeout();

// Openers left running after the wait, not yet reaped.
std::size_t pendingOpeners();
// Reaps those that have ended, without waiting.
void reapOpeners();

// Where MessageBeep goes. The default rings the terminal bell when stderr is a terminal and
// does nothing otherwise; a presentation backend installs the display's bell, tests a
// recorder. Returns the previous sink. An empty sink restores the default.
using BeepSink = std::function<void(UINT type)>;
BeepSink setBeepSink(BeepSink sink);
// Beeps since the process started, whichever sink took them.
std::size_t beepCount();

}  // namespace vl::shell
