// What /proc says of a process: its state, its process group and its start time. Read with
// system calls alone (no allocation, no lock), so that a child forked from a process with
// threads may read it too.
#pragma once

#include <sys/types.h>

namespace vl::kernel {

struct ProcessStat {
  char state = 0;  // R, S, D, ...; Z and X: it has ended and only waits to be reaped
  pid_t group = 0;
  // Clock ticks from boot to its start: tells it apart from a later process with its number.
  unsigned long long start = 0;

  bool ended() const { return state == 'Z' || state == 'X'; }
};

// False when there is no such process (or its entry cannot be read).
bool readProcessStat(pid_t pid, ProcessStat& out);
// The same, for the entry `name` of /proc open as procFd (a reading of /proc's directory).
bool readProcessStatAt(int procFd, const char* name, ProcessStat& out);

}  // namespace vl::kernel
