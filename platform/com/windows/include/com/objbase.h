// On Windows: COM initialisation and object creation are the SDK's own.
#pragma once

#include "base/wintypes.h"

#include <objbase.h>
