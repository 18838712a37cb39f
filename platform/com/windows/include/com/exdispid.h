// On Windows: the DISPIDs of DWebBrowserEvents2 are the SDK's, which names 104 after the
// older event interface.
#pragma once

#include <exdispid.h>

#ifndef DISPID_DOWNLOADEND
#define DISPID_DOWNLOADEND DISPID_DOWNLOADCOMPLETE
#endif
