// On Windows the program's C runtime pieces are the system's own: msvcrt's 64-bit time
// function and its srand/rand generator.
#pragma once

#include <stdlib.h>
#include <time.h>
