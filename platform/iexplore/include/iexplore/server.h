// The Internet Explorer automation server: what CoCreateInstance reaches for
// CLSID_InternetExplorer. Each creation starts a browser of its own, through the engine the
// executable registered the server with.
#pragma once

#include "com/exdisp.h"
#include "iexplore/engine.h"

namespace vl::iexplore {

// Registers the server under CLSID_InternetExplorer (local server); its creations start their
// browsers with `launcher` (e.g. launchChromium, iexplore_chromium/chromium.h). Registering
// again keeps the registration and takes the new launcher for later starts.
void registerServer(EngineLauncher launcher);
// Also lets go of the launcher: nothing is started ahead any more.
void unregisterServer();

// Options for the browsers that later creations start (tests use them for time-outs and an
// executable of their own); the default is EngineOptions{}. A browser started ahead is
// discarded: it was started with the options before.
void setServerOptions(const EngineOptions& options);

// Starts the browser that the next creation will take, so that it comes up while the process
// does other work (its windows, its dialog). Nothing is reported meanwhile: the creation gives
// what it would have given had it started the browser itself (the browser, or the failure
// with its lines on standard error), only sooner. Does nothing when one is already started, or
// before the server is registered.
void prestartBrowser();
// Ends a browser started ahead that no creation took (with every process it started, and its
// profile). Also done at exit (not at _exit).
void discardPrestartedBrowser();

// The engine behind a browser object this server created, or nullptr for another object.
Engine* engineOf(IWebBrowser2* browser);

}  // namespace vl::iexplore
