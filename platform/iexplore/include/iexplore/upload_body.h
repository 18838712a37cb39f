// A form's upload as it was sent. For a body with file parts the browser's request event carries
// no bytes, and Network.getRequestPostData hands over every part but the files' contents. The
// files' bytes come from the page's side, from a script in an isolated world of every document
// (the page can neither see nor change it) that reads each file of a submission from its start
// (blob reads the document makes through its own process; the browser is never paused for them)
// and hands them over through a binding before the navigation starts:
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
// drops them. The body the browser reports (the parts' names, file names and types) and the
// request's Content-Length must agree with them. Where no submission fits, or more than one fits
// and they differ, or one could not be read, or a file's bytes are not all known, the body ends
// where that file's bytes would begin, so that the record is never a body other than the one sent.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "iexplore/cdp_connection.h"

namespace vl::iexplore {

// Standard base64 with or without padding; nothing for anything else.
std::optional<std::string> decodeBase64(std::string_view in);
// Whether `s` begins with `prefix`, ASCII letters compared without their case (header names,
// MIME types and their parameters).
bool startsWithIgnoreCase(std::string_view s, std::string_view prefix);

// One file of a submission's entry list: its size, and its bytes from the start: all of them,
// or up to and including the first zero byte (nothing after it can show), or as many as the
// script read (kMaxCaptureBytes in all for one submission).
struct FileCapture {
  std::uint64_t size = 0;
  std::string bytes;
  // The entry's name and the file's (UTF-8), and the file's type as the page's File has it.
  std::string field;
  std::string fileName;
  std::string type;
  bool complete() const { return bytes.size() == size; }
};

// One form submission's files, as its navigate event handed them over.
struct Submission {
  std::string url;    // where the submission navigates
  bool utf8 = false;  // its names go into the body as UTF-8 (else only ASCII ones can be compared)
  std::vector<FileCapture> files;
};

// The submissions handed over that may be one navigation's.
struct Candidates {
  std::vector<Submission> submissions;
  bool doubt = false;  // one of them could not be read
};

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

// What the browser tells of an upload's body: the body without the files' contents, its
// Content-Type, and the request's Content-Length (from the headers it sent).
struct ReportedBody {
  std::string_view body;
  std::string_view contentType;
  std::optional<std::uint64_t> contentLength;
};

// Whether the body has a file part the browser shows no bytes of (it leaves a file's out; an
// empty part, no file chosen, looks the same until the Content-Length tells).
bool missesFiles(std::string_view body, std::string_view contentType);

// Whether the submission's files are the body's file parts: as many, in order, of the same
// names (where the body's encoding of them is known), of the same types, and of the sizes the
// Content-Length leaves for them.
bool fits(const ReportedBody& reported, const Submission& submission);

// The body as sent: the report itself when the Content-Length leaves nothing for files;
// completed with the files of the one submission that fits (or of several that fit and give the
// same body); else, or with a doubt, up to where the first missing file's bytes would begin.
std::string completeUpload(const ReportedBody& reported, const Candidates& candidates);

// The body from what the browser reported (the files' contents left out) and the files' bytes:
// the whole of it when every file is known, else up to the first byte not known. A body that is
// not multipart of the boundary its Content-Type gives is taken as it is when it has no file
// parts to miss, and as nothing when it cannot be told.
std::string completeMultipart(std::string_view reported, std::string_view contentType,
                              const std::vector<FileCapture>& files);

}  // namespace vl::iexplore
