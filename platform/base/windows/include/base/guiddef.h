// On Windows the GUIDs are the SDK's own: the interfaces' identifiers come from its headers
// and the uuid library, the browser's from exdisp.h.
#pragma once

#include "base/wintypes.h"

#include <exdisp.h>
#include <ocidl.h>
