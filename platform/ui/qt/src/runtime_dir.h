// Qt looks for a Wayland display's socket in the session's runtime directory when it starts
// (XDG_RUNTIME_DIR); without one it makes $TMPDIR/runtime-<user> for that look and leaves it
// behind. For the start alone it is then given a private empty directory, gone again after.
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

 private:
  std::string dir_;  // empty: the session has its own, or none could be made
};

}  // namespace vl::ui::qt
