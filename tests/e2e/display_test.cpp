// The private display the scenarios run on serves a client that is still connecting when the
// last other client leaves: on a busy machine the window manager, or the program, connects just
// as a short-lived xprop or xdotool ends.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "desktop.h"

namespace vl::e2e {
namespace {

TEST(PrivateDisplay, AClientStillConnectingWhenTheLastOtherLeavesIsServed) {
  for (const char* tool : {"Xvfb", "xprop"}) {
    if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/bootstrap installs it)";
  }
  const std::string artifacts = std::string(VELLOC_E2E_ARTIFACTS) + "/PrivateDisplay.AClientStillConnecting";
  std::filesystem::remove_all(artifacts);
  std::filesystem::create_directories(artifacts);
  Display display;
  std::string why;
  ASSERT_TRUE(display.start(artifacts, &why, false)) << why;
  const std::string number = std::getenv("DISPLAY") + 1;

  // Connected, its set-up not yet sent: the server has taken the connection, it is no client yet.
  // The abstract socket, as X clients on Linux reach the server, so that the server takes this
  // connection before the next one.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = "/tmp/.X11-unix/X" + number;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length), 0) << std::strerror(errno);

  // Another client comes and goes: the server's only one, until it ends.
  EXPECT_EQ(run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).status, 0);

  // The set-up (little-endian, protocol 11.0, no authorization), and the server's answer.
  const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const ssize_t sent = ::send(fd, setup, sizeof setup, MSG_NOSIGNAL);
  EXPECT_EQ(sent, static_cast<ssize_t>(sizeof setup)) << "the connection was dropped: " << std::strerror(errno);
  unsigned char answer[8] = {};
  ssize_t got = 0;
  pollfd p{fd, POLLIN, 0};
  if (sent == static_cast<ssize_t>(sizeof setup) && ::poll(&p, 1, 15000) > 0)
    got = ::recv(fd, answer, sizeof answer, 0);
  ::close(fd);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof answer)) << "no answer to the set-up: the connection was dropped";
  EXPECT_EQ(answer[0], 1) << "the set-up failed";
}

}  // namespace
}  // namespace vl::e2e
