// The watch over Qt's start: a write into a display's socket that has hung up fails with EPIPE
// while it lasts, instead of SIGPIPE ending the process, and leaves no signal behind it.
#include "start_watch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vl::ui::qt {
namespace {

bool pipePending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

bool pipeBlocked() {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE) == 1;
}

// A write into a socket whose peer has gone, as the X library's greeting to a display that hung up.
ssize_t writeToAHungUpPeer() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return -2;
  ::close(pair[1]);
  const ssize_t n = ::write(pair[0], "l\0\v\0", 4);
  const int err = errno;
  ::close(pair[0]);
  errno = err;
  return n;
}

TEST(StartWatch, AWriteToAHungUpDisplayFailsInsteadOfEndingTheProcess) {
  ASSERT_FALSE(pipeBlocked());
  {
    StartWatch watch(nullptr);
    EXPECT_TRUE(pipeBlocked());
    errno = 0;
    // Without the watch the signal's default action would end this test's process here.
    EXPECT_EQ(writeToAHungUpPeer(), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_TRUE(pipePending());
  }
  // Taken, not delivered now that the mask is back as it was.
  EXPECT_FALSE(pipePending());
  EXPECT_FALSE(pipeBlocked());
}

TEST(StartWatch, ASigpipeThatWasPendingBeforeIsLeftAsItWas) {
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  ::raise(SIGPIPE);
  ASSERT_TRUE(pipePending());
  { StartWatch watch(nullptr); }
  EXPECT_TRUE(pipePending());
  EXPECT_TRUE(pipeBlocked());  // the caller's own mask, as it was
  const timespec zero{0, 0};
  EXPECT_EQ(sigtimedwait(&pipe, nullptr, &zero), SIGPIPE);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace
}  // namespace vl::ui::qt
