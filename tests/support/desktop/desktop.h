// The outside of the program as a user meets it: processes, a private X display with a window
// manager, windows found by title or owner, keys and clicks (xdotool), the clipboard (xclip),
// screenshots and text read off the screen (ImageMagick, tesseract).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vl::e2e {

using namespace std::chrono_literals;
using Window = unsigned long;

// Polls `done` every `step` until it holds or `limit` has passed; its last answer.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = 100ms);

bool haveTool(const std::string& name);

struct Output {
  int status = -1;  // exit status; -1 when it did not end in time (it is killed then)
  std::string out;
};
// Runs argv (no shell) to its end with `input` on its standard input; standard error is dropped.
// With E2E_TRACE set, each command and its duration go to standard error.
Output run(const std::vector<std::string>& argv, const std::string& input = {}, std::chrono::milliseconds limit = 15s);

// Starts argv in the background, its output appended to `logFile` (or dropped), with `env`
// (NAME=VALUE) added to this process's environment.
pid_t startProcess(const std::vector<std::string>& argv, const std::string& logFile = {},
                   const std::vector<std::string>& env = {});
// The exit status of a child that has ended (reaped now), or nothing while it runs.
std::optional<int> exitStatus(pid_t pid);
std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds limit);
// A child of this process that has not ended (a child's number is not handed out again before
// it is reaped; another process's may be, as soon as it has ended).
bool processAlive(pid_t pid);
// Ends a child of this process: SIGTERM, then SIGKILL.
void endProcess(pid_t pid);
// Whether the running process `pid` has `text` in its command line: a process known by a path
// of ours rather than by its number alone.
bool processNames(pid_t pid, const std::string& text);
// Kills every process whose command line holds `text`, and, when it is one of them, the
// process group that `leader` leads.
void killProcessesNaming(const std::string& text, pid_t leader);
// Ends and reaps every process whose parent this one is (this process is their subreaper, so
// a browser the program left running is among them).
void endChildren();
// Makes orphaned descendants (the browser once the program has ended) children of this process.
void becomeSubreaper();

// A private Xvfb with jwm on it (or, asked so, none: a bare X display as `xvfb-run` gives it);
// DISPLAY names it for this process and all it starts.
class Display {
 public:
  Display() = default;
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
  ~Display();
  bool start(const std::string& logDir, std::string* why, bool windowManager = true);

 private:
  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
};

// Windows.
std::vector<Window> visibleWindows(const std::string& titleRegex);
std::vector<Window> visibleWindowsOf(pid_t pid);
// The first visible window whose title matches, waiting for it; 0 if none came.
Window waitWindow(const std::string& titleRegex, std::chrono::milliseconds limit = 20s);
std::string windowTitle(Window w);
bool windowMapped(Window w);
// Managed windows from bottom to top, as the window manager stacks them.
std::vector<Window> stackingOrder();
// The root window's children from bottom to top, as the X server stacks them: without a
// window manager, the programs' own top-level windows.
std::vector<Window> rootStacking();

// Input, as xdotool gives it.
void xdo(const std::vector<std::string>& args);
// What a click on its title bar does: activated by the window manager; without one, raised and
// given the keyboard.
void activate(Window w);
void keys(const std::vector<std::string>& names);
void typeText(const std::string& text);
void click(Window w, int x, int y, int button = 1);

// The clipboard.
class Clipboard {
 public:
  // Puts a marker text in the clipboard, so that a later read tells a fresh copy from a stale one.
  bool mark();
  // What the clipboard holds (UTF-8) when it is no longer the marker; nothing if it still is
  // after `limit`.
  std::optional<std::string> readChanged(std::chrono::milliseconds limit);
  ~Clipboard();

 private:
  pid_t marker_ = -1;
};

// Pictures and text read off them.
bool screenshot(const std::string& path, Window w = 0);  // 0: the whole screen
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};
// The bounding box of the pixels of `path` that are strongly yellow (a warning icon).
std::optional<Box> yellowBox(const std::string& path);
// Where the window's own area is on the screen; nothing once it has gone.
std::optional<Box> windowBox(Window w);
// The share (0 to 1) of the pixels within `crop` of the picture `path` that are pure red.
std::optional<double> redShare(const std::string& path, Box crop);
// The words tesseract reads in `path` (cropped to `crop` when given), scaled up by `scale`.
std::vector<std::string> readWords(const std::string& path, const std::string& lang, int psm, int scale,
                                   std::optional<Box> crop = std::nullopt);
std::vector<std::string> readLines(const std::string& path, const std::string& lang, int psm, int scale);
// Whether the one line of text beside the warning icon of the picture `path` (a message box)
// reads as `words`, each word read in its own script (Hangul, or Latin); what was read goes to
// `seen`.
bool messageReadsAs(const std::string& path, const std::vector<std::string>& words, std::string* seen);

}  // namespace vl::e2e
