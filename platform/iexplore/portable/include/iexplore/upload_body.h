// A form's upload as it was sent. For a body with file parts the browser's account of the
// request leaves the files' contents out (or carries no bytes at all); the files' bytes come
// from the page's side, a submission's files read as the page hands them over (how they are
// read, and which navigation they belong to, is the engine's: see its capture). The body the
// browser reports (the parts' names, file names and types) and the request's Content-Length
// must agree with them. Where no submission fits, or more than one fits and they differ, or one
// could not be read, or a file's bytes are not all known, the body ends where that file's bytes
// would begin, so that the record is never a body other than the one sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl::iexplore {

// Standard base64 with or without padding; nothing for anything else.
std::optional<std::string> decodeBase64(std::string_view in);
// Whether `s` begins with `prefix`, ASCII letters compared without their case (header names,
// MIME types and their parameters).
bool startsWithIgnoreCase(std::string_view s, std::string_view prefix);

// One file of a submission's entry list: its size, and its bytes from the start: all of them,
// or up to and including the first zero byte (nothing after it can show), or as many as the
// page's side read.
struct FileCapture {
  std::uint64_t size = 0;
  std::string bytes;
  // The entry's name and the file's (UTF-8), and the file's type as the page's File has it.
  std::string field;
  std::string fileName;
  std::string type;
  bool complete() const { return bytes.size() == size; }
};

// One form submission's files, as the page's side handed them over.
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
