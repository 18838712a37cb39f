// The Internet Explorer automation server over Chromium: what CoCreateInstance reaches for
// CLSID_InternetExplorer. Each creation starts a browser of its own.
#pragma once

#include <functional>

#include "com/exdisp.h"
#include "iexplore/engine.h"

namespace vl::iexplore {

// Registers the server under CLSID_InternetExplorer (local server). Idempotent.
void registerServer();
void unregisterServer();

// Options for the browsers that later creations start (tests use them for time-outs and an
// executable of their own); the default is EngineOptions{}.
void setServerOptions(const EngineOptions& options);

// The engine behind a browser object this server created, or nullptr for another object.
BrowserEngine* engineOf(IWebBrowser2* browser);

}  // namespace vl::iexplore
