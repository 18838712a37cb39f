/*
 * Checks that MessageBeep hands its type to the installed beep sink and raises the beep count.
 * Sink and count are shared between tests, so a test compares the count with a value read
 * beforehand and puts the earlier sink back.
 */
#include <vector>

#include <gtest/gtest.h>

#include "shell/shell.h"
#include "shell/shellapi.h"

namespace {

TEST(MessageBeepTest, EachBeepReachesTheSinkWithItsType) {
  std::vector<UINT> heard;
  auto previous = vl::shell::setBeepSink([&](UINT type) { heard.push_back(type); });
  const std::size_t before = vl::shell::beepCount();

  EXPECT_TRUE(MessageBeep(MB_ICONWARNING));
  EXPECT_TRUE(MessageBeep(MB_OK));
  EXPECT_TRUE(MessageBeep(0xFFFFFFFF));

  EXPECT_EQ(heard, (std::vector<UINT>{MB_ICONWARNING, MB_OK, 0xFFFFFFFF}));
  EXPECT_EQ(vl::shell::beepCount(), before + 3);
  // The lambda holds heard by reference, so it has to be uninstalled before heard goes out of
  // scope.
  vl::shell::setBeepSink(previous);
}

TEST(MessageBeepTest, SinkCanBeReplacedAndRestored) {
  int first = 0;
  int second = 0;
  auto original = vl::shell::setBeepSink([&](UINT) { ++first; });
  auto firstSink = vl::shell::setBeepSink([&](UINT) { ++second; });
  // The second sink has replaced the first, not joined it, so only second goes up.
  MessageBeep(MB_ICONERROR);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);

  vl::shell::setBeepSink(firstSink);
  MessageBeep(MB_ICONERROR);
  EXPECT_EQ(first, 1);

  // An empty sink is the default one, never a call through an empty function.
  vl::shell::setBeepSink(nullptr);
  const std::size_t before = vl::shell::beepCount();
  EXPECT_TRUE(MessageBeep(MB_ICONERROR));
  EXPECT_EQ(vl::shell::beepCount(), before + 1);
  EXPECT_EQ(first, 1);
  vl::shell::setBeepSink(original);
}

}  // namespace
