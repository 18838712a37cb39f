// Everything of COM the class library and the program use: on Windows, the SDK's own.
#pragma once

#include "com/unknwn.h"
#include "com/objbase.h"
#include "com/oleauto.h"
#include "com/ocidl.h"
#include "com/exdisp.h"
#include "com/exdispid.h"
