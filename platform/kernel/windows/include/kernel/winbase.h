// On Windows: the file, module and error services are the system's own.
#pragma once

#include "base/wintypes.h"
