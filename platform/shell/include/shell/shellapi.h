// The shell's "open" verb and the message beep, on the Linux desktop.
//
// ShellExecuteA hands the target to the desktop's opener (xdg-open; VELLOC_OPENER names another
// program, for tests and unusual desktops) as its one argument, converted from CP949 to UTF-8.
// The opener is spawned directly, never through a shell. Details in shell/shell.h.
#pragma once

#include "base/wintypes.h"
#include "user/winuser.h"

// ShellExecute's failure results (success is any value above 32).
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_DDETIMEOUT 28
#define SE_ERR_DDEFAIL 29
#define SE_ERR_DDEBUSY 30
#define SE_ERR_NOASSOC 31
#define SE_ERR_DLLNOTFOUND 32

#ifndef ERROR_NO_ASSOCIATION
#define ERROR_NO_ASSOCIATION 1155L
#endif

// Opens lpFile (a URL, or a file in the Windows path view) with its desktop handler.
// lpOperation: NULL, "" or "open" (any case); other verbs give SE_ERR_NOASSOC.
// lpParameters applies to programs only and is ignored: the opener takes documents and URLs.
// lpDirectory: the opener's working directory (Windows path view), NULL for the current one.
// hwnd and nShowCmd are accepted and not used: the desktop places the handler's window.
// Returns a value above 32 on success, else one of SE_ERR_* (the last error is set too).
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                        LPCSTR lpDirectory, INT nShowCmd);

// Sounds the beep for a message box type (MB_OK, MB_ICONWARNING ... or 0xFFFFFFFF for the
// simple beep). Always TRUE. See vl::shell::setBeepSink.
BOOL MessageBeep(UINT uType);

#ifndef VELLOC_NO_WIN32_NAME_MACROS
#define ShellExecute ShellExecuteA
#endif
