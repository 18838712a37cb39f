// A form's upload as it was sent. For a body with file parts the browser's request event carries
// no bytes, and Network.getRequestPostData hands over every part but the files' contents. The
// files' bytes come from the page's side: a script in an isolated world of every document (the
// page cannot see or change it) reads, at the submission's formdata event (once the page's own
// handlers on the form have run), each file of the entry list from its start (blob reads the
// document makes through its own process; the browser is never paused for them), and hands
// them over through a binding before the navigation starts. What is known is put back
// together; where a file's bytes are not all known the body ends there, so that the record is
// never a body other than the one sent.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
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
  // The entry's name and the file's (UTF-8), compared with the body's part where they can be.
  std::string field;
  std::string fileName;
  bool complete() const { return bytes.size() == size; }
};

struct UploadCapture {
  // What the engine installs in every session: the binding, the world, and the script.
  static constexpr const char* kBinding = "__vellocUpload";
  static constexpr const char* kWorld = "velloc";
  static const char* script();
  static constexpr std::size_t kMaxCaptureBytes = std::size_t{4} << 20;
};

// The submissions' files handed over, the newest last; a few are kept.
class UploadCaptures {
 public:
  // Runtime.bindingCalled: one submission's files (other bindings and malformed ones are dropped).
  void bindingCalled(const Json& params);
  // The files of the newest submission that fits the body's file parts (as many, in order, and
  // of the same names where the body shows them plainly), taken; none when none fits.
  std::vector<FileCapture> take(std::string_view reported, std::string_view contentType);
  void clear() { submissions_.clear(); }
  std::size_t size() const { return submissions_.size(); }

 private:
  std::deque<std::vector<FileCapture>> submissions_;
};

// Whether the files fit the file parts (those with a filename) of a multipart body of
// `contentType`'s boundary: as many, and the same names where the body shows them plainly.
bool filesFit(std::string_view body, std::string_view contentType, const std::vector<FileCapture>& files);

// The body as it was sent, from what the browser reported (the files' contents left out) and
// the files' bytes: the whole of it when every file is known, else up to the first byte not
// known. A body that is not multipart of the boundary its Content-Type gives is taken as it is
// when it has no file parts to miss, and as nothing when it cannot be told.
std::string completeMultipart(std::string_view reported, std::string_view contentType,
                              const std::vector<FileCapture>& files);

}  // namespace vl::iexplore
