// The files of a form's upload, from the page's side (upload_body.h completes the body with
// them). For a body with file parts the browser's request event carries no bytes, and
// Network.getRequestPostData hands over every part but the files' contents. The files' bytes
// come from a script in an isolated world of every document (the page can neither see nor
// change it) that reads each file of a submission from its start (blob reads the document
// makes through its own process; the browser is never paused for them) and hands them over
// through a binding before the navigation starts:
// - A form's submission raises, in the frame it navigates, one trusted navigate event whose
//   formData is the entry list as it is sent, every formdata listener of the page having run.
//   The script's listener is the document's first: the page can neither stop it nor run before.
// - A submission that document cannot see (sent to a frame still showing its initial blank
//   document, or to one of another origin) is read at the form's trusted formdata event instead,
//   once the page's listeners known before it have run; every such event is told of first, so
//   that one stopped before its read is known.
// What is handed over is tied to one navigation or to none. A navigate event's files belong to
// the frame and world that handed them over and to that frame's next navigation, when a form
// submission of that same renderer session asked for it, to the same URL; a formdata event's to
// the frame that the session's next form submission asks for. Another navigation starting there
// drops them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "iexplore/upload_body.h"
#include "iexplore_chromium/cdp_dispatch.h"

namespace vl::iexplore {

struct UploadCapture {
  // What the engine installs in every session: the binding, the world, and the script.
  static constexpr const char* kBinding = "__vellocUpload";
  static constexpr const char* kWorld = "velloc";
  static const char* script();
  static constexpr std::size_t kMaxCaptureBytes = std::size_t{4} << 20;
};

// The submissions handed over and not yet tied to a navigation.
class UploadCaptures {
 public:
  // Runtime.executionContextCreated/Destroyed/Cleared of a session: which frame each of the
  // script's worlds is in. A world's submissions not yet taken go with it.
  void contextCreated(const std::string& session, const Json& params);
  void contextDestroyed(const std::string& session, const Json& params);
  void contextsCleared(const std::string& session);
  void sessionGone(const std::string& session);
  void frameGone(const std::string& frameId);
  // Runtime.bindingCalled in `session`: what a world of the script handed over (other bindings,
  // and calls from worlds not known, are dropped; what cannot be read is a doubt).
  void bindingCalled(const std::string& session, const Json& params);
  // Page.frameRequestedNavigation in `session` (the renderer that asked) for the frame: a form
  // submission (reason formSubmissionPost) takes the forms' events the session's documents
  // raised since its last one; any other request withdraws that renderer's.
  void requested(const std::string& session, const std::string& frameId, std::string_view reason);
  // The frame's navigation to `url` started. Its candidates, from each renderer whose form
  // submission asked for it: the submissions the frame's own documents there saw go to this URL,
  // or, when they saw none, what the asking forms' events read. Nothing else is the frame's
  // afterwards.
  Candidates started(const std::string& frameId, const std::string& url);
  void clear();
  std::size_t size() const;  // submissions and forms' events kept

  // Bytes kept at most, over all; a submission beyond them is known only as one that was.
  static constexpr std::size_t kMaxKeptBytes = 4 * UploadCapture::kMaxCaptureBytes;

 private:
  // A world of the script: the frame of its document, and the navigate events it handed over.
  struct World {
    std::string frame;
    std::deque<Submission> submissions;
    bool doubt = false;
  };
  // A trusted formdata event, told of first and then read (or left to the frame's navigate
  // event, or never read: stopped before).
  struct FormEvent {
    enum State { kUnread, kHere, kRead };
    std::int64_t context = 0;
    std::int64_t serial = 0;
    State state = kUnread;
    std::optional<Submission> submission;
  };
  struct Forms {
    std::deque<FormEvent> events;
    bool doubt = false;  // some were dropped for room
  };
  // A frame's navigation asked for by a form submission, and the asking session's events.
  struct Asked {
    std::string session;
    std::deque<FormEvent> events;
    bool doubt = false;
  };
  std::size_t bytesKept() const;

  std::map<std::pair<std::string, std::int64_t>, World> contexts_;  // by (session, context id)
  std::unordered_map<std::string, Forms> forms_;                    // by session
  std::unordered_map<std::string, std::vector<Asked>> asked_;       // by frame
};

}  // namespace vl::iexplore
