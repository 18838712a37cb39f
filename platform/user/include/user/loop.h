// The thread's one loop, beyond the Win32 surface: its clock, file descriptors served by the
// loop, and one-step waiting for tests and nested loops that are not Win32 loops.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "user/winuser.h"

namespace vl::user {

// Milliseconds since an arbitrary origin of the clock in use.
using Millis = std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Millis now() const = 0;
};

// The monotonic system clock.
Clock& steadyClock();

// The loop's clock: the installed backend's (see backend.h).
Millis now();

// Runs onReadable on the loop's thread whenever fd is readable, from whichever GetMessage,
// PeekMessage, waitOnce or modal loop is waiting (nested loops included). Watching an fd
// again replaces its callback. The callback may unwatch its own or any other fd. A callback
// that runs a modal loop (a message box) before it has read its fd is called again from that
// loop while the fd stays readable: read first.
// Returns false for a negative fd or an empty callback.
bool watchFd(int fd, std::function<void()> onReadable);
void unwatchFd(int fd);

// Waits once, as GetMessage does when the queue is empty: until a message is posted, an
// input arrives, a watched fd is readable (its callback runs), the earliest timer is due, or
// `until` (on the loop's clock) passes. Returns at once when something is already pending.
void waitOnce(std::optional<Millis> until = std::nullopt);

// Dispatches everything already pending (posted messages, due timers, paints, readable fds)
// without waiting; IsDialogMessage is applied for the active dialog as a modal loop would.
// Returns the number of messages dispatched. A WM_QUIT found is left posted.
int dispatchPending();

// Runs the loop until pred() holds or the loop's clock reaches `until`; returns pred().
bool runUntil(const std::function<bool()>& pred, std::optional<Millis> until = std::nullopt);

}  // namespace vl::user
