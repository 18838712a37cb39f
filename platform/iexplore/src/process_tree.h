// Processes and directory trees, with system calls alone: no allocation and no lock, so that
// they also run in a child forked from a process with threads (the profile keeper).
#pragma once

#include <sys/types.h>

namespace vl::iexplore::detail {

// Removes parentFd/name and, when it is a directory on `device`, everything in it, without
// following a symbolic link (a link is removed, never its target) or entering another file
// system. True when nothing of it is left (also when there was nothing).
bool removeTreeAt(int parentFd, const char* name, dev_t device, int depth = 0);

// Whether any process of the group still runs; a zombie does nothing more and does not count.
bool groupRuns(pid_t group);

// A descriptor that becomes readable when the process ends (zombie or gone); -1 on failure.
int openProcessFd(pid_t pid);

}  // namespace vl::iexplore::detail
