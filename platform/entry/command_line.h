// What the executable answers before the program starts: the program itself takes no
// arguments and never sees them; the command answers --help and --version, refuses anything
// else, and says so when there is no display to show windows on.
#pragma once

#include <optional>

namespace vl::entry {

// --help (-h) or --version: printed on standard output, exit status 0. Any other argument: one
// line on standard error, exit status 2. Nothing to say: nullopt, and the program runs.
std::optional<int> answerCommandLine(int argc, char** argv);

// No display in the environment (DISPLAY, WAYLAND_DISPLAY) and no Qt platform chosen
// (QT_QPA_PLATFORM): one line on standard error and exit status 1; else nullopt.
std::optional<int> refuseWithoutDisplay();

// Whether the windows' display is sure to be there before Qt looks: Qt's offscreen platform, or
// a local X display whose socket accepts a connection (nothing is said over it). False when
// unsure (a remote or Wayland display): only Qt can tell.
bool displayAnswers();

// A display that is named but cannot be reached, as Qt found it: one line on standard error,
// then the process ends with exit status 1.
[[noreturn]] void cannotOpenWindows(const char* reason);

}  // namespace vl::entry
