// The C runtime pieces the program uses with the Windows C runtime's results: the 64-bit time
// function and the srand/rand generator.
//
// glibc has its own srand and rand, with another sequence; defining ours under those names
// would either clash with its declarations or, at link time, replace them for every library
// in the process. So the generator lives under its own names in vl::base, and this header maps
// the program's calls onto them with function-like macros: only a call "rand()" or
// "srand(x)" is renamed, in the translation units that include this header. The standard
// headers that call std::rand themselves are included first, so their include guards keep
// them from being read again after the macros exist. _time64 has no glibc namesake and is an
// ordinary function.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "base/wintypes.h"

namespace vl::base {

// The calling thread's generator, as the Windows C runtime keeps it: the state starts at 1,
// each draw is state = state * 214013 + 2531011 and yields (state >> 16) & 0x7FFF.
void crtSrand(unsigned int seed) noexcept;
int crtRand() noexcept;

// Seconds since 1970-01-01 UTC; also stored through timer when it is not null.
__time64_t crtTime64(__time64_t* timer) noexcept;

// Test hooks. A fixed clock replaces the real one for every thread until reset with nullopt.
void setTimeForTesting(std::optional<__time64_t> fixedTime) noexcept;
// The calling thread's generator state: the last seed, advanced once per draw.
std::uint32_t randStateForTesting() noexcept;

}  // namespace vl::base

inline __time64_t _time64(__time64_t* timer) noexcept { return vl::base::crtTime64(timer); }

#define srand(seed) ::vl::base::crtSrand(seed)
#define rand() ::vl::base::crtRand()
