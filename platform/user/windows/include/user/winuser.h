// On Windows: the window system is the system's own (user32, gdi32).
#pragma once

#include "base/wintypes.h"
