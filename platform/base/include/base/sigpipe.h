// Writes into a pipe or socket whose reader is gone raise SIGPIPE, whose default action ends
// the whole process without a word. Within a SigpipeHold the calling thread has it blocked, so
// such a write fails with EPIPE instead; the signal it raised is taken when the hold ends, not
// delivered. One that was already pending before is left as it was.
#pragma once

#include <csignal>

namespace vl::base {

class SigpipeHold {
 public:
  SigpipeHold();
  ~SigpipeHold();
  SigpipeHold(const SigpipeHold&) = delete;
  SigpipeHold& operator=(const SigpipeHold&) = delete;

 private:
  sigset_t mask_;             // the thread's signal mask before
  bool wasPending_ = false;
};

}  // namespace vl::base
