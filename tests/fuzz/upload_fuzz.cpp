// An upload's body put back together, on bodies and submissions the fuzzer makes up: a form of
// random parts (text, files with and without names, bytes of any value), the body the browser
// would report for it (the files' contents left out) with the Content-Length it sent, and the
// files' bytes as a page's submission hands them over (all, a part, none, or lies about their
// size), among other submissions and with doubts; and the same functions, and the store the
// worlds hand submissions to, on arbitrary bytes.
//
// Invariants: nothing crashes; the result is always a prefix of the body sent, whatever the
// candidates; the whole of it when the one candidate is the truthful one and every file was
// handed over whole; the truthful submission fits; what the store returns came from the frame's
// worlds or the asking forms.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "iexplore_chromium/upload_capture.h"

namespace {

using vl::iexplore::FileCapture;
using vl::iexplore::Json;

std::string base64(const std::string& in) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : in) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(acc >> bits) & 63]);
    }
  }
  if (bits > 0) out.push_back(kAlphabet[(acc << (6 - bits)) & 63]);
  while (out.size() % 4) out.push_back('=');
  return out;
}

bool isPrefix(const std::string& prefix, const std::string& of) {
  return prefix.size() <= of.size() && of.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vl::iexplore::Candidates;
  using vl::iexplore::ReportedBody;
  using vl::iexplore::Submission;
  FuzzedDataProvider in(data, size);
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
    // Arbitrary bytes for all of it, through the store as the tracker drives it.
    vl::iexplore::UploadCaptures captures;
    captures.contextCreated("S", Json{{"context", {{"id", 1}, {"name", "velloc"}, {"auxData", {{"frameId", "F"}}}}}});
    const std::string type = in.ConsumeRandomLengthString(64);
    for (int n = in.ConsumeIntegralInRange<int>(0, 4); n > 0; --n)
      captures.bindingCalled("S", Json{{"name", "__vellocUpload"}, {"executionContextId", 1},
                                       {"payload", in.ConsumeRandomLengthString(256)}});
    const bool form = in.ConsumeBool();
    captures.requested("S", "F", form ? "formSubmissionPost" : "scriptInitiated");
    const Candidates candidates = captures.started("F", in.ConsumeRandomLengthString(16));
    const std::optional<std::uint64_t> length =
        in.ConsumeBool() ? std::optional<std::uint64_t>(in.ConsumeIntegral<std::uint64_t>()) : std::nullopt;
    const std::string body = in.ConsumeRemainingBytesAsString();
    const std::string out = vl::iexplore::completeUpload(ReportedBody{body, type, length}, candidates);
    // Whatever was handed over, never more than the report and the files' bytes can make; with
    // nothing handed over, never more than the report.
    if (candidates.submissions.empty() && !isPrefix(out, body)) __builtin_trap();
    if (form && captures.size() != 0) __builtin_trap();  // all taken, or dropped
    return 0;
  }

  // A form of random parts, as sent and as reported.
  const std::string boundary = "----B" + std::to_string(in.ConsumeIntegral<std::uint16_t>());
  const std::string type = "multipart/form-data; boundary=" + boundary;
  std::string sent, reported;
  Submission truthful{"http://a/up", true, {}};
  Json files = Json::array();
  bool allWhole = true;
  for (int parts = in.ConsumeIntegralInRange<int>(0, 5); parts > 0; --parts) {
    // Names of ASCII bytes and a letter beyond, written as the browser writes them (UTF-8, the
    // escapes, an entry name's line breaks made CRLF); contents without the delimiter, as the
    // browser chooses it.
    std::string name = in.ConsumeRandomLengthString(8);
    for (char& c : name)
      if (static_cast<unsigned char>(c) >= 0x80 || c == 0) c = 'n';
    if (in.ConsumeBool()) name += "\xC3\xBC";
    std::string fieldWritten, fileWritten;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const char c = name[i];
      if (c == '\r' || c == '\n') {
        fieldWritten += "%0D%0A";
        if (c == '\r' && i + 1 < name.size() && name[i + 1] == '\n') ++i;
      } else {
        fieldWritten += c == '"' ? std::string("%22") : std::string(1, c);
      }
    }
    for (char c : name) fileWritten += c == '"' ? "%22" : c == '\r' ? "%0D" : c == '\n' ? "%0A" : std::string(1, c);
    std::string content = in.ConsumeRandomLengthString(32);
    if (content.find(boundary) != std::string::npos || content.find('\r') != std::string::npos) content = "c";
    const bool file = in.ConsumeBool();
    const std::string fileType = in.ConsumeBool() ? "text/plain" : "";
    std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + fieldWritten + "\"";
    if (file)
      head += "; filename=\"" + fileWritten + "\"\r\nContent-Type: " +
              (fileType.empty() ? "application/octet-stream" : fileType);
    head += "\r\n\r\n";
    sent += head + content + "\r\n";
    reported += head + (file ? std::string() : content) + "\r\n";
    if (file) {
      vl::iexplore::FileCapture c;
      c.size = content.size();
      c.field = name;
      c.fileName = name;
      c.type = fileType;
      // As the script reads it: up to and including the first zero byte, or a part of it.
      c.bytes = content.substr(0, content.find('\0') == std::string::npos ? content.size() : content.find('\0') + 1);
      if (in.ConsumeBool()) c.bytes = c.bytes.substr(0, in.ConsumeIntegralInRange<std::size_t>(0, c.bytes.size()));
      allWhole = allWhole && c.complete();
      files.push_back({{"size", c.size}, {"bytes", base64(c.bytes)}, {"field", c.field}, {"name", c.fileName},
                       {"type", c.type}});
      truthful.files.push_back(std::move(c));
    }
  }
  sent += "--" + boundary + "--\r\n";
  reported += "--" + boundary + "--\r\n";
  const ReportedBody body{reported, type, sent.size()};
  const std::string without = vl::iexplore::completeMultipart(reported, type, {});
  if (!isPrefix(without, sent)) __builtin_trap();
  if (!vl::iexplore::fits(body, truthful)) __builtin_trap();
  const std::string with = vl::iexplore::completeUpload(body, Candidates{{truthful}, false});
  if (!isPrefix(with, sent)) __builtin_trap();
  if (allWhole && with != sent) __builtin_trap();

  // Among other submissions (made up, lying about sizes or bytes), and with doubts: never
  // another body.
  Candidates mixed;
  mixed.doubt = in.ConsumeIntegralInRange<int>(0, 7) == 0;
  for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
    Submission other = truthful;
    for (auto& f : other.files) {
      if (in.ConsumeBool()) f.bytes = in.ConsumeRandomLengthString(8);
      if (in.ConsumeBool()) f.size = in.ConsumeIntegralInRange<std::uint64_t>(0, 64);
      if (f.bytes.size() > f.size) f.bytes.resize(f.size);
    }
    mixed.submissions.push_back(std::move(other));
  }
  const bool truthIn = in.ConsumeBool();
  if (truthIn) mixed.submissions.insert(mixed.submissions.begin() + in.ConsumeIntegralInRange<std::size_t>(0, mixed.submissions.size()), truthful);
  const bool trueLength = in.ConsumeBool();
  const std::uint64_t length = trueLength ? sent.size() : in.ConsumeIntegral<std::uint64_t>();
  const std::string out = vl::iexplore::completeUpload(ReportedBody{reported, type, length}, mixed);
  // Every result starts as the report does; with the truth among the candidates, whatever lies
  // beside it, it is the start of the body sent.
  if (!isPrefix(without, out)) __builtin_trap();
  if (truthIn && trueLength && !isPrefix(out, sent)) __builtin_trap();
  // A doubt leaves the report's own bytes only, up to its first file (all of it when the
  // length says its files are empty).
  if (mixed.doubt && length != reported.size() && out != without) __builtin_trap();

  // Through a world's binding, as the engine gets them: they come back as candidates.
  vl::iexplore::UploadCaptures captures;
  captures.contextCreated("S", Json{{"context", {{"id", 1}, {"name", "velloc"}, {"auxData", {{"frameId", "F"}}}}}});
  captures.bindingCalled("S", Json{{"name", "__vellocUpload"}, {"executionContextId", 1},
                                   {"payload", Json{{"url", "http://a/up"}, {"utf8", true}, {"files", files}}.dump()}});
  captures.requested("S", "F", "formSubmissionPost");
  const Candidates taken = captures.started("F", "http://a/up");
  if (!files.empty() && (taken.submissions.size() != 1 || taken.doubt)) __builtin_trap();
  if (!files.empty() && vl::iexplore::completeUpload(body, taken) != with) __builtin_trap();
  return 0;
}
