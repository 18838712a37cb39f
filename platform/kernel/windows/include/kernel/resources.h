// On Windows: the module's resources are the system's (FindResource, LoadResource, LoadString).
#pragma once

#include "base/wintypes.h"
