// A browser that makes no request of its own: every request it sends is one its user or the
// pages caused. Chromium calls home for many things (accounts, autofill field types, search
// suggestions, optimisation hints, components and dictionaries, the network time, safe
// browsing); most have a switch, some only a preference of the profile, and two neither
// (those get a server address that no request can reach: a port the network stack refuses).
//
// Kept: cookies, forms and the local autofill, downloads, history, the address bar (a typed URL
// navigates; words search DuckDuckGo, without suggestions), back and forward, the PDF viewer,
// pings a page asks for, and everything a page does.
//
// Checked against Debian's Chromium 156 through a recording proxy (tests/e2e); another
// Chromium-based browser may have services of its own that nothing here knows of.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vl::iexplore {

// The switches, except the features to disable (below), which must go into the one
// --disable-features switch of the command line (Chromium takes only the last one given).
std::vector<std::string> quietSwitches();
// The features to disable, comma-separated.
std::string_view quietDisabledFeatures();

// Writes the profile's preferences (<profile>/Default/Preferences, 0600) before its first
// start. False, with errno set, when they cannot be written.
bool writeQuietPreferences(const std::string& profileDir);

}  // namespace vl::iexplore
