// The platform headers the program is written against.
#pragma once

#include "mfc/afxwin.h"
#include "mfc/afxdisp.h"
#include "com/exdisp.h"
#include "com/exdispid.h"

#include "resource.h"
