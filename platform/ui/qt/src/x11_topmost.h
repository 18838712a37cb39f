// Topmost windows on an X display that has no window manager. There, nobody honours the
// stay-on-top hint Qt sets (_NET_WM_STATE_ABOVE): a window mapped or raised later (the
// browser's, at its start or whenever it raises itself) simply lies on top. The keeper watches
// the display's top-level windows and puts the window system's topmost windows back above
// every ordinary one after each such change.
//
// Ordinary: mapped, not override-redirect (menus, tooltips and popups stay above whatever they
// were mapped over), not ours and not marked above by its own client. Our topmost windows are
// placed directly over the highest ordinary window, in the window system's order, so nothing
// else is moved. Under a window manager (one that announces itself, or that reparents our
// windows) the keeper leaves the stacking to it.
//
// It speaks to the X server over a connection of its own, so that Qt's connection and its event
// handling are untouched; its events are read when the loop's wait lets Qt run.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vl::ui::qt {

class TopmostKeeper {
 public:
  // A keeper for the X display Qt shows its windows on; nullptr when Qt's platform is not X
  // or the display cannot be reached.
  static std::unique_ptr<TopmostKeeper> forQtDisplay();
  virtual ~TopmostKeeper() = default;

  // The topmost windows that are shown, as X window ids, bottom first. Restacks at once when
  // they lie under an ordinary window.
  virtual void keep(std::vector<std::uint32_t> windows) = 0;
};

}  // namespace vl::ui::qt
