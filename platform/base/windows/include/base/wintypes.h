// On Windows the scalar types, handles, rectangles and calling conventions are the SDK's own.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef STRICT
#define STRICT
#endif
#include <windows.h>
