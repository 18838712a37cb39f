// On Windows: IUnknown and IClassFactory are the SDK's own.
#pragma once

#include "base/wintypes.h"

#include <unknwn.h>
