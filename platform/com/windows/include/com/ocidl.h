// On Windows: Connection points are the SDK's own.
#pragma once

#include "base/wintypes.h"

#include <ocidl.h>
