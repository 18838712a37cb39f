// Qt looks for a Wayland display's socket in the session's runtime directory when it starts
// (XDG_RUNTIME_DIR); without one it makes $TMPDIR/runtime-<user> for that look and leaves it
// behind. For the start alone it is then given a private empty directory, gone again after.
//
// A kill during the start leaves that directory behind: its name says whose it is
// (velloc-qt-<pid>-<start time>-XXXXXX, made in one step), and each start removes those of
// processes that have ended, and unnamed ones (of older versions) once they are an hour old.
#pragma once

#include <string>

namespace vl::ui::qt {

class StartRuntimeDir {
 public:
  StartRuntimeDir();
  ~StartRuntimeDir() { remove(); }
  // Takes the directory back now (also when the start ends the process).
  void remove();
  StartRuntimeDir(const StartRuntimeDir&) = delete;
  StartRuntimeDir& operator=(const StartRuntimeDir&) = delete;

  // Removes the directories that ended starts left in `tmpdir`; returns how many went.
  static int removeStale(const std::string& tmpdir);

 private:
  std::string dir_;  // empty: the session has its own, or none could be made
};

}  // namespace vl::ui::qt
