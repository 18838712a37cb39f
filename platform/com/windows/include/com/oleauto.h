// On Windows: BSTR, VARIANT, SAFEARRAY and IDispatch are the SDK's own.
#pragma once

#include "base/wintypes.h"

#include <oleauto.h>
