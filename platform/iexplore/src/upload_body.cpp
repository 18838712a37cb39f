#include "iexplore/upload_body.h"

#include <algorithm>
#include <cctype>

#include "json_util.h"

namespace vl::iexplore {

bool startsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

namespace {

constexpr std::size_t kMaxSubmissions = 8;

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
  bool file = false;       // its Content-Disposition names a file
  bool fileNamed = false;  // and the name is not empty (no file chosen sends an empty one)
  std::string field;       // the name and filename parameters as the body has them
  std::string fileName;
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

// How the body shows a name that is plain ASCII ('"', CR and LF escaped as a browser does);
// nothing for one it shows in the page's encoding, which is not known here.
std::optional<std::string> plainly(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c >= 0x80 || c == '%' || c == '&') return std::nullopt;
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out.push_back(static_cast<char>(c));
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
      p.fileNamed = p.file && !file->empty();
      p.fileName = file.value_or(std::string());
      p.field = parameter(h, "name").value_or(std::string());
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

const char* UploadCapture::script() {
  // Bytes come through a synchronous read of a blob URL as x-user-defined text (bytes 0x80 to
  // 0xFF become U+F780 to U+F7FF); a window has no other synchronous read, and the document
  // is gone soon after its submission.
  return R"js((() => {
  const send = globalThis.__vellocUpload;
  if (typeof send !== 'function') return;
  const kSlice = 1 << 16, kMax = 4 << 20;
  const read = (file, left) => {
    let out = '';
    for (let at = 0; at < file.size && out.length < left; at += kSlice) {
      const url = URL.createObjectURL(file.slice(at, Math.min(file.size, at + kSlice)));
      const x = new XMLHttpRequest();
      try {
        x.open('GET', url, false);
        x.overrideMimeType('text/plain; charset=x-user-defined');
        x.send();
      } finally {
        URL.revokeObjectURL(url);
      }
      let t = x.responseText;
      const zero = t.indexOf('\0');
      if (zero >= 0) t = t.slice(0, zero + 1);
      if (t.length > left - out.length) t = t.slice(0, left - out.length);
      out += t.replace(/[\uF780-\uF7FF]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xF700));
      if (zero >= 0) break;
    }
    return out;
  };
  const capture = (e) => {
    const files = [];
    let left = kMax;
    for (const [field, value] of e.formData) {
      if (!(value instanceof File)) continue;
      let bytes = '';
      try { bytes = read(value, left); } catch (err) { bytes = ''; }
      left -= bytes.length;
      files.push({field, name: value.name, size: value.size, bytes: btoa(bytes)});
    }
    if (files.length) send(JSON.stringify(files));
  };
  // Read once the form's own handlers have run: they may change the entry list. One that stops
  // the event leaves nothing handed over.
  addEventListener('formdata', (e) => {
    if (e.target instanceof EventTarget) e.target.addEventListener('formdata', capture, {once: true});
  }, true);
})();)js";
}

void UploadCaptures::bindingCalled(const Json& params) {
  if (json::text(params, "name") != UploadCapture::kBinding) return;
  const std::string payload = json::text(params, "payload");
  const Json files = Json::parse(payload, nullptr, false);
  if (!files.is_array() || files.empty()) return;
  std::vector<FileCapture> out;
  std::size_t total = 0;
  for (const Json& f : files) {
    double size = -1;
    auto bytes = decodeBase64(json::text(f, "bytes"));
    if (!json::number(f, "size", size) || size < 0 || size > 9.0e15 || !bytes) return;
    FileCapture c;
    c.size = static_cast<std::uint64_t>(size);
    c.bytes = std::move(*bytes);
    c.field = json::text(f, "field");
    c.fileName = json::text(f, "name");
    total += c.bytes.size();
    // More than the file holds, or than the script reads: not what the script sent.
    if (c.bytes.size() > c.size || total > UploadCapture::kMaxCaptureBytes) return;
    out.push_back(std::move(c));
  }
  submissions_.push_back(std::move(out));
  if (submissions_.size() > kMaxSubmissions) submissions_.pop_front();
}

std::vector<FileCapture> UploadCaptures::take(std::string_view reported, std::string_view contentType) {
  for (auto it = submissions_.rbegin(); it != submissions_.rend(); ++it) {
    if (!filesFit(reported, contentType, *it)) continue;
    std::vector<FileCapture> files = std::move(*it);
    submissions_.erase(std::next(it).base());
    return files;
  }
  return {};
}

bool filesFit(std::string_view body, std::string_view contentType, const std::vector<FileCapture>& files) {
  const std::optional<Parsed> parsed = parse(body, boundaryOf(contentType));
  if (!parsed || parsed->closing == std::string_view::npos || files.empty()) return false;
  std::size_t k = 0;
  for (const Part& p : parsed->parts) {
    if (!p.file) continue;
    if (k == files.size()) return false;
    const FileCapture& f = files[k++];
    const std::optional<std::string> field = plainly(f.field), name = plainly(f.fileName);
    if ((field && *field != p.field) || (name && *name != p.fileName)) return false;
  }
  return k == files.size();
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
      } else if (p.fileNamed) {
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

}  // namespace vl::iexplore
