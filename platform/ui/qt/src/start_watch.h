// Watches Qt while it connects to the display: a platform that cannot be started (no display
// to reach, no plugin for the one asked for) becomes one reason for the caller instead of
// Qt's abort with a page of advice. A display that hangs up while the connection is set up
// is one of those: meanwhile SIGPIPE is held, so that the X library's write fails with EPIPE
// (and Qt says it could not connect) instead of the signal ending the process unannounced.
#pragma once

#include <functional>
#include <string>

#include "base/sigpipe.h"

namespace vl::ui::qt {

class StartWatch {
 public:
  // cannotStart is called with the reason, from inside Qt, and must end the process; if it
  // returns, Qt aborts as it would have. Empty: Qt's own behaviour.
  explicit StartWatch(std::function<void(const std::string& reason)> cannotStart);
  // Qt has started: what it said meanwhile goes out as it would have.
  ~StartWatch();
  StartWatch(const StartWatch&) = delete;
  StartWatch& operator=(const StartWatch&) = delete;

 private:
  vl::base::SigpipeHold pipeHold_;
};

}  // namespace vl::ui::qt
