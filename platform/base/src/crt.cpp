#include "base/crt.h"

#include <atomic>
#include <chrono>

namespace vl::base {
namespace {

thread_local std::uint32_t t_randState = 1;

// Set by tests on one thread, read by the code under test possibly on another.
std::atomic<bool> g_timeFixed{false};
std::atomic<__time64_t> g_fixedTime{0};

}  // namespace

void crtSrand(unsigned int seed) noexcept { t_randState = seed; }

int crtRand() noexcept {
  t_randState = t_randState * 214013u + 2531011u;
  return static_cast<int>((t_randState >> 16) & 0x7FFF);
}

__time64_t crtTime64(__time64_t* timer) noexcept {
  __time64_t now;
  if (g_timeFixed.load(std::memory_order_acquire)) {
    now = g_fixedTime.load(std::memory_order_relaxed);
  } else {
    now = std::chrono::duration_cast<std::chrono::seconds>(
              std::chrono::system_clock::now().time_since_epoch())
              .count();
  }
  if (timer != nullptr) *timer = now;
  return now;
}

void setTimeForTesting(std::optional<__time64_t> fixedTime) noexcept {
  if (fixedTime) {
    g_fixedTime.store(*fixedTime, std::memory_order_relaxed);
    g_timeFixed.store(true, std::memory_order_release);
  } else {
    g_timeFixed.store(false, std::memory_order_release);
  }
}

std::uint32_t randStateForTesting() noexcept { return t_randState; }

}  // namespace vl::base
