// Processes and directory trees, with system calls alone: no allocation and no lock, so that
// they also run in a child forked from a process with threads (the profile keeper).
#pragma once

#include <sys/types.h>

namespace vl::iexplore::detail {

// Removes parentFd/name and, when it is a directory on `device`, everything in it, without
// following a symbolic link (a link is removed, never its target) or entering another file
// system. True when nothing of it is left (also when there was nothing).
bool removeTreeAt(int parentFd, const char* name, dev_t device, int depth = 0);

// A browser's profile at parentFd/name, as removeTreeAt() removes a tree, and first the
// directory of the browser's instance socket when the browser kept it outside the profile (its
// temporary directory, when the profile's path is too long for a socket's): a directory of
// ours, closed to others, that holds the socket and its cookie alone. Only for a browser that
// has ended; Chromium removes that directory itself when it ends normally, never when killed.
bool removeProfileAt(int parentFd, const char* name, dev_t device);

// The directory parentFd/name, open, when it is a directory of ours (not a link to one) that we
// can write, closed to others (made so when it was open to them); -1 otherwise. With make, it
// is made first (0700) when it is not there.
int ownDirAt(int parentFd, const char* name, bool make);

// Whether any process of the group still runs; a zombie does nothing more and does not count.
bool groupRuns(pid_t group);

// A process other than `except` that holds a descriptor of the socket with that inode; 0 when
// none does (processes of other users are not looked into).
pid_t holderOf(ino_t socket, pid_t except);

// A descriptor that becomes readable when the process ends (zombie or gone); -1 on failure.
int openProcessFd(pid_t pid);

}  // namespace vl::iexplore::detail
