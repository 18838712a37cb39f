// On Windows: the web browser's automation interfaces are the SDK's own.
#pragma once

#include "base/wintypes.h"

#include <exdisp.h>
