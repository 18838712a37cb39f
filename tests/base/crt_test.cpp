// base/crt.h first: the standard headers read after it must still compile with its names.
#include "base/crt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace {

std::vector<int> draws(int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(rand());
  return out;
}

// Values of the Windows C runtime for these seeds.
TEST(CrtRandTest, DrawsTheWindowsSequenceForASeed) {
  const std::pair<unsigned int, std::vector<int>> cases[] = {
      {1u, {41, 18467, 6334, 26500, 19169}},
      {0u, {38, 7719, 21238, 2437, 8855}},
      {42u, {175, 400, 17869, 30056, 16083}},
      {12345u, {7584, 19164, 25795, 22125, 5828}},
      {0xFFFFFFFFu, {35, 29739, 3374, 11141, 31308}},
      {1700000000u, {28462, 1027, 22663, 25444, 9533}},
  };
  for (const auto& [seed, expected] : cases) {
    srand(seed);
    EXPECT_EQ(draws(5), expected) << seed;
  }
}

TEST(CrtRandTest, EachThreadStartsSeededWithOne) {
  srand(42);
  rand();
  std::vector<int> fresh;
  std::thread([&] { fresh = draws(2); }).join();
  EXPECT_EQ(fresh, (std::vector<int>{41, 18467}));
  EXPECT_EQ(rand(), 400);  // the other thread's draws left this one's state alone
}

TEST(CrtRandTest, StaysWithinFifteenBits) {
  srand(7);
  for (int i = 0; i < 100000; ++i) {
    const int r = rand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 0x7FFF);
  }
}

TEST(CrtRandTest, TheStateCanBeObserved) {
  srand(1);
  EXPECT_EQ(vl::base::randStateForTesting(), 1u);
  rand();
  EXPECT_EQ(vl::base::randStateForTesting(), 1u * 214013u + 2531011u);
}

TEST(CrtRandTest, LeavesTheCLibrarysGeneratorAlone) {
  // Parenthesised names are not macro calls: these are glibc's own functions.
  (srand)(1);
  const int first = (rand)();
  (srand)(1);
  srand(12345);  // ours
  EXPECT_EQ((rand)(), first);
  EXPECT_EQ(rand(), 7584);
}

TEST(CrtTimeTest, IsTheCalendarTimeInSeconds) {
  vl::base::setTimeForTesting(std::nullopt);
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  __time64_t stored = 0;
  const __time64_t now = _time64(&stored);
  const auto after = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
  EXPECT_EQ(stored, now);
  EXPECT_EQ(_time64(nullptr) / 100000, now / 100000);  // a null pointer is allowed
}

TEST(CrtTimeTest, TheClockCanBeFixedForTests) {
  // Beyond 2038: the 64-bit value must not be cut to 32 bits.
  const __time64_t later = 0x1'0000'0005LL;
  vl::base::setTimeForTesting(later);
  __time64_t stored = 0;
  EXPECT_EQ(_time64(&stored), later);
  EXPECT_EQ(stored, later);
  std::thread([&] { EXPECT_EQ(_time64(nullptr), later); }).join();
  vl::base::setTimeForTesting(std::nullopt);
  EXPECT_NE(_time64(nullptr), later);
}

}  // namespace
