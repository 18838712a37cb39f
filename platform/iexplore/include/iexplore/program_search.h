// Finding the browser's program: the user's setting (a command, as a shell would split it), or
// the engine's own names on the search path.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vl::iexplore {

// Splits text into words the way a POSIX shell does, without running one and without
// expanding anything ($, `, ~ and wildcards stay as they are): blanks (space, tab, newline)
// separate words; single quotes keep what they enclose as it is; double quotes keep it too,
// except that a backslash there escapes $ ` " \ and newline; an unquoted backslash keeps the
// next character (a backslash-newline is removed). Quotes may make an empty word. Nothing, with
// the reason in *error, for a quote that is never closed.
std::optional<std::vector<std::string>> splitShellWords(std::string_view text, std::string* error = nullptr);

// The browser to run and the arguments the user gave it.
struct BrowserCommand {
  std::string executable;              // an absolute path, or the setting's path as given
  std::vector<std::string> arguments;  // from the setting, after the program's name
};

// What the search for the browser found: the command, or, for the user, one line for each
// program tried and why it could not be used.
struct BrowserSearch {
  std::optional<BrowserCommand> command;
  std::vector<std::string> problems;
};

// The program that a path, or a name on the search path, names (not split into words). Each
// candidate that cannot be used adds a line to `problems`: "<prefix><path> <why>" for a file
// that is not a program ("does not exist", "is not executable", ...), "<prefix><name>: not
// found on PATH" for a name no directory holds. A later directory of the path may still hold
// the program, and then it is returned.
std::optional<std::string> findProgram(std::string_view program, std::string_view prefix, const char* searchPath,
                                       std::vector<std::string>& problems);

// The browser to run: the setting (the VELLOC_BROWSER variable) when it holds a word, else the
// first of `names` (the engine's programs) found on the search path. The setting is
// a command split as splitShellWords() does: its first word is the program, the others are
// given to the browser. A program without a '/' is a name looked up on the search path; with
// one, a path used as it is. A setting that names nothing usable is not replaced by the
// defaults. Only absolute directories of the search path count: an empty or relative entry
// would make the current directory decide which program runs. An unset path means the system's
// default path.
BrowserSearch findBrowser(const char* setting, const char* searchPath, std::span<const std::string_view> names);

}  // namespace vl::iexplore
