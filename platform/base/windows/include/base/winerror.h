// On Windows the HRESULT and error values are the SDK's own.
#pragma once

#include "base/wintypes.h"
