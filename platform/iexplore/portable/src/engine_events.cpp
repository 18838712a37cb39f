#include "iexplore/engine_events.h"

namespace vl::iexplore {

std::optional<EngineEvent> EngineEvents::take() {
  if (queue_.empty()) return std::nullopt;
  EngineEvent e = std::move(queue_.front());
  queue_.pop_front();
  return e;
}

void EngineEvents::deliver(EngineListener& listener) {
  if (delivering_) return;
  delivering_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{delivering_};
  while (!queue_.empty()) {
    EngineEvent e = std::move(queue_.front());
    queue_.pop_front();
    listener.onEvent(e);
  }
}

}  // namespace vl::iexplore
