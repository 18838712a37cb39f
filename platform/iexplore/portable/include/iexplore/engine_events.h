// What a browser engine tells its owner: the navigation events of Internet Explorer's model.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace vl::iexplore {

// The object a navigation belongs to: the top-level page (id 0), or one frame of a page, or
// one window the page opened (each with an id of its own, stable for as long as the engine
// knows that frame; a window's frames are frames like any other).
struct FrameRef {
  std::uint64_t id = 0;
  bool isTopLevel() const { return id == 0; }
  friend bool operator==(FrameRef, FrameRef) = default;
};

struct EngineEvent {
  enum class Kind {
    BeforeNavigate2,
    DocumentComplete,
    DownloadBegin,
    DownloadEnd,
    Quit,       // the browser has ended (its process, or the top-level page's window): nothing follows
    FrameGone,  // the engine has forgotten the frame (removed from its page, its window closed)
                // after the frame's last event: whatever the owner keeps for it may go
  };
  Kind kind = Kind::Quit;
  FrameRef frame;               // BeforeNavigate2, DocumentComplete, FrameGone
  std::string url;              // BeforeNavigate2, DocumentComplete; UTF-8
  std::string postData;         // BeforeNavigate2: the request body's exact bytes
  bool hasPostData = false;     // BeforeNavigate2: the request had a body (possibly empty)
  std::string headers;          // BeforeNavigate2: "Name: value\r\n" lines, UTF-8
  std::string targetFrameName;  // BeforeNavigate2: UTF-8; empty for the top-level page
};

// The receiver of the events, in the order the engine raises them.
class EngineListener {
 public:
  virtual ~EngineListener() = default;
  virtual void onEvent(const EngineEvent& event) = 0;
};

// The events an engine has raised and its owner has not had yet, handed over in order. A
// deliver() nested in a listener's callback does nothing; the outer one goes on with what is
// queued meanwhile. Not thread-safe.
class EngineEvents {
 public:
  void push(EngineEvent&& event) { queue_.push_back(std::move(event)); }
  bool empty() const { return queue_.empty(); }
  void clear() { queue_.clear(); }
  std::optional<EngineEvent> take();
  void deliver(EngineListener& listener);

 private:
  std::deque<EngineEvent> queue_;
  bool delivering_ = false;
};

}  // namespace vl::iexplore
