// Stand-in for the program's platform header, enough for the start page alone.
#pragma once

#include "base/cstring.h"
#include "kernel/file.h"
#include "kernel/winbase.h"

#ifndef NULL
#define NULL 0
#endif
