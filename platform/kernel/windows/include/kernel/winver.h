// On Windows: the version services are the system's own (the version library).
#pragma once

#include "base/wintypes.h"

#include <winver.h>
