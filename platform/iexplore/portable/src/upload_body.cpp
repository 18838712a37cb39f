#include "iexplore/upload_body.h"

#include <algorithm>
#include <cctype>

namespace vl::iexplore {

bool startsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

namespace {

// The boundary of a multipart/form-data Content-Type; empty for any other type.
std::string boundaryOf(std::string_view contentType) {
  if (!startsWithIgnoreCase(contentType, "multipart/form-data")) return {};
  for (std::size_t at = contentType.find(';'); at != std::string_view::npos; at = contentType.find(';', at + 1)) {
    std::string_view p = contentType.substr(at + 1);
    while (!p.empty() && (p.front() == ' ' || p.front() == '\t')) p.remove_prefix(1);
    if (!startsWithIgnoreCase(p, "boundary=")) continue;
    p.remove_prefix(9);
    if (!p.empty() && p.front() == '"') {
      p.remove_prefix(1);
      return std::string(p.substr(0, p.find('"')));
    }
    return std::string(p.substr(0, p.find_first_of("; \t")));
  }
  return {};
}

// One part of a multipart body: [begin, contentBegin) is its delimiter line and headers,
// [contentBegin, contentEnd) its content; the next delimiter starts at contentEnd + 2.
struct Part {
  std::size_t begin = 0;
  std::size_t contentBegin = 0;
  std::size_t contentEnd = 0;
  bool file = false;       // its Content-Disposition names a file (an empty name too: no file
                           // chosen, or a file the page made without a name)
  std::string field;       // the name and filename parameters as the body has them
  std::string fileName;
  std::string type;        // its Content-Type
};

// A parameter's quoted value in a Content-Disposition line (a browser escapes '"' there).
std::optional<std::string> parameter(std::string_view line, std::string_view name) {
  const std::string key = "; " + std::string(name) + "=\"";
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t begin = at + key.size();
  const std::size_t end = line.find('"', begin);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(line.substr(begin, end - begin));
}

// How a browser writes a name into a part's headers: '"', CR and LF escaped; an entry's name
// (not a file's) has its line breaks made CRLF first. Nothing for a name whose bytes depend on
// an encoding not known here.
std::optional<std::string> asSent(std::string_view name, bool entryName, bool utf8) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80 && !utf8) return std::nullopt;
    if (entryName && (c == '\r' || c == '\n')) {
      out += "%0D%0A";
      if (c == '\r' && i + 1 < name.size() && name[i + 1] == '\n') ++i;
    } else if (c == '"') {
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

struct Parsed {
  std::vector<Part> parts;
  std::size_t closing = std::string_view::npos;  // where the closing delimiter starts
};

Part describe(std::string_view body, std::size_t begin, std::size_t headersBegin, std::size_t headersEnd,
              std::size_t next) {
  Part p;
  p.begin = begin;
  p.contentBegin = headersEnd + 4;
  p.contentEnd = next;
  const std::string_view headers = body.substr(headersBegin, headersEnd - headersBegin);
  for (std::size_t line = 0; line < headers.size();) {
    std::size_t end = headers.find("\r\n", line);
    if (end == std::string_view::npos) end = headers.size();
    const std::string_view h = headers.substr(line, end - line);
    if (startsWithIgnoreCase(h, "content-disposition:")) {
      const std::optional<std::string> file = parameter(h, "filename");
      p.file = file.has_value();
      p.fileName = file.value_or(std::string());
      p.field = parameter(h, "name").value_or(std::string());
    } else if (startsWithIgnoreCase(h, "content-type:")) {
      std::string_view v = h.substr(13);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      p.type = std::string(v);
    }
    line = end + 2;
  }
  return p;
}

// The parts up to the first one that does not parse; nothing when the body does not start as
// a body of this boundary.
std::optional<Parsed> parse(std::string_view body, const std::string& boundary) {
  if (boundary.empty()) return std::nullopt;
  const std::string delimiter = "--" + boundary;
  if (body.substr(0, delimiter.size()) != delimiter) return std::nullopt;
  Parsed out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t after = at + delimiter.size();
    if (body.substr(after, 2) == "--") {
      out.closing = at;
      return out;
    }
    if (body.substr(after, 2) != "\r\n") return out;
    const std::size_t headersEnd = body.find("\r\n\r\n", after);
    if (headersEnd == std::string_view::npos) return out;
    const std::size_t next = body.find("\r\n" + delimiter, headersEnd + 4);
    if (next == std::string_view::npos) return out;
    out.parts.push_back(describe(body, at, after + 2, headersEnd, next));
    at = next + 2;
  }
}

}  // namespace

std::optional<std::string> decodeBase64(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!in.empty() && in.back() == '=') in.remove_suffix(1);
  if (in.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(in.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

std::string completeMultipart(std::string_view reported, std::string_view contentType,
                              const std::vector<FileCapture>& files) {
  // Only a multipart body has file parts.
  if (!startsWithIgnoreCase(contentType, "multipart/form-data")) return std::string(reported);
  const std::optional<Parsed> parsed = parse(reported, boundaryOf(contentType));
  if (!parsed) return {};
  std::string out;
  std::size_t file = 0;
  for (const Part& p : parsed->parts) {
    out.append(reported.substr(p.begin, p.contentBegin - p.begin));
    const std::string_view content = reported.substr(p.contentBegin, p.contentEnd - p.contentBegin);
    if (p.file) {
      const FileCapture* c = file < files.size() ? &files[file] : nullptr;
      ++file;
      if (!content.empty()) {
        out.append(content);  // the browser had these bytes itself
      } else if (c) {
        out.append(c->bytes);
        if (!c->complete()) return out;
      } else {
        return out;  // a file whose bytes nobody handed over
      }
    } else {
      out.append(content);
    }
    out.append("\r\n");
  }
  if (parsed->closing == std::string_view::npos) return out;  // cut short: what parsed
  out.append(reported.substr(parsed->closing));
  return out;
}

bool missesFiles(std::string_view body, std::string_view contentType) {
  const std::optional<Parsed> parsed = parse(body, boundaryOf(contentType));
  if (!parsed) return false;
  return std::any_of(parsed->parts.begin(), parsed->parts.end(),
                     [](const Part& p) { return p.file && p.contentBegin == p.contentEnd; });
}

bool fits(const ReportedBody& reported, const Submission& submission) {
  const std::optional<Parsed> parsed = parse(reported.body, boundaryOf(reported.contentType));
  if (!parsed || parsed->closing == std::string_view::npos || !reported.contentLength) return false;
  const std::vector<FileCapture>& files = submission.files;
  std::uint64_t length = reported.body.size();
  std::size_t k = 0;
  for (const Part& p : parsed->parts) {
    if (!p.file) continue;
    if (k == files.size()) return false;
    const FileCapture& f = files[k++];
    const std::optional<std::string> field = asSent(f.field, true, submission.utf8);
    const std::optional<std::string> name = asSent(f.fileName, false, submission.utf8);
    if ((field && *field != p.field) || (name && *name != p.fileName)) return false;
    if (p.type != (f.type.empty() ? "application/octet-stream" : f.type)) return false;
    // The browser has the bytes of a part it shows itself; the others' are the files'.
    if (p.contentBegin == p.contentEnd) {
      if (f.size > ~std::uint64_t{0} - length) return false;
      length += f.size;
    }
  }
  return k == files.size() && length == *reported.contentLength;
}

std::string completeUpload(const ReportedBody& reported, const Candidates& candidates) {
  // The browser's own bytes are all that was sent: its file parts are empty (no file chosen).
  if (reported.contentLength == reported.body.size()) {
    const std::optional<Parsed> parsed = parse(reported.body, boundaryOf(reported.contentType));
    if (parsed && parsed->closing != std::string_view::npos) return std::string(reported.body);
  }
  const std::string cut = completeMultipart(reported.body, reported.contentType, {});
  if (candidates.doubt) return cut;
  std::optional<std::string> whole;
  for (const Submission& s : candidates.submissions) {
    if (!fits(reported, s)) continue;
    std::string body = completeMultipart(reported.body, reported.contentType, s.files);
    if (whole && *whole != body) return cut;  // two submissions that fit, and differ
    whole = std::move(body);
  }
  return whole ? *whole : cut;
}

}  // namespace vl::iexplore
