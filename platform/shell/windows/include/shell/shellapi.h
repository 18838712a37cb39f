// On Windows: the shell's "open" verb is the system's own (shell32); MessageBeep is user32's.
#pragma once

#include "base/wintypes.h"

#include <shellapi.h>
