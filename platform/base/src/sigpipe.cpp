#include "base/sigpipe.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace vl::base {
namespace {

sigset_t pipeSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

bool pipePending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

SigpipeHold::SigpipeHold() : wasPending_(pipePending()) {
  const sigset_t set = pipeSet();
  pthread_sigmask(SIG_BLOCK, &set, &mask_);
}

SigpipeHold::~SigpipeHold() {
  const int err = errno;  // the held write's, for its caller
  if (!wasPending_ && pipePending()) {
    const sigset_t set = pipeSet();
    const timespec zero{0, 0};
    while (sigtimedwait(&set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  errno = err;
}

}  // namespace vl::base
