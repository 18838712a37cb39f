// An upload's body put back together, on bodies and captures the fuzzer makes up: a form of
// random parts (text, files with and without names, bytes of any value), the body the browser
// would report for it (the files' contents left out), and the files' bytes as a page's
// submission hands them over (all, a part, none, or lies about their size). And the same
// functions on arbitrary bytes.
//
// Invariants: nothing crashes; with truthful captures the result is always a prefix of the body
// sent, and the whole of it when every file was handed over whole; with no captures it is a
// prefix of the body sent too; captures are only taken when they fit.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "iexplore/upload_body.h"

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
  FuzzedDataProvider in(data, size);
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
    // Arbitrary bytes for all of it.
    const std::string type = in.ConsumeRandomLengthString(64);
    const std::string payload = in.ConsumeRandomLengthString(256);
    const std::string body = in.ConsumeRemainingBytesAsString();
    vl::iexplore::UploadCaptures captures;
    captures.bindingCalled(Json{{"name", "__vellocUpload"}, {"payload", payload}});
    const std::vector<FileCapture> files = captures.take(body, type);
    const std::string out = vl::iexplore::completeMultipart(body, type, files);
    if (files.empty() && !isPrefix(out, body)) __builtin_trap();
    return 0;
  }

  // A form of random parts, as sent and as reported.
  const std::string boundary = "----B" + std::to_string(in.ConsumeIntegral<std::uint16_t>());
  const std::string type = "multipart/form-data; boundary=" + boundary;
  std::string sent, reported;
  std::vector<FileCapture> truthful;
  Json payload = Json::array();
  bool allWhole = true;
  for (int parts = in.ConsumeIntegralInRange<int>(0, 5); parts > 0; --parts) {
    // Names without quotes or line ends, as the browser escapes them; contents without the
    // delimiter, as the browser chooses it.
    std::string name = in.ConsumeRandomLengthString(8);
    for (char& c : name)
      if (c == '"' || c == '\r' || c == '\n' || c == '%' || c == '&' || static_cast<unsigned char>(c) >= 0x80) c = 'n';
    std::string content = in.ConsumeRandomLengthString(32);
    if (content.find(boundary) != std::string::npos || content.find('\r') != std::string::npos) content = "c";
    const bool file = in.ConsumeBool();
    std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (file) head += "; filename=\"" + name + ".bin\"\r\nContent-Type: application/octet-stream";
    head += "\r\n\r\n";
    sent += head + content + "\r\n";
    reported += head + (file ? std::string() : content) + "\r\n";
    if (file) {
      FileCapture c;
      c.size = content.size();
      c.field = name;
      c.fileName = name + ".bin";
      // As the script reads it: up to and including the first zero byte, or a part of it.
      c.bytes = content.substr(0, content.find('\0') == std::string::npos ? content.size() : content.find('\0') + 1);
      if (in.ConsumeBool()) c.bytes = c.bytes.substr(0, in.ConsumeIntegralInRange<std::size_t>(0, c.bytes.size()));
      allWhole = allWhole && c.complete();
      payload.push_back({{"size", c.size}, {"bytes", base64(c.bytes)}, {"field", c.field}, {"name", c.fileName}});
      truthful.push_back(std::move(c));
    }
  }
  sent += "--" + boundary + "--\r\n";
  reported += "--" + boundary + "--\r\n";

  const std::string without = vl::iexplore::completeMultipart(reported, type, {});
  if (!isPrefix(without, sent)) __builtin_trap();
  const std::string with = vl::iexplore::completeMultipart(reported, type, truthful);
  if (!isPrefix(with, sent)) __builtin_trap();
  if (allWhole && with != sent) __builtin_trap();

  // Through the binding, as the engine gets them: they fit, and give the same.
  vl::iexplore::UploadCaptures captures;
  if (!payload.empty()) captures.bindingCalled(Json{{"name", "__vellocUpload"}, {"payload", payload.dump()}});
  const std::vector<FileCapture> taken = captures.take(reported, type);
  if (taken.size() != truthful.size()) __builtin_trap();
  if (vl::iexplore::completeMultipart(reported, type, taken) != with) __builtin_trap();
  return 0;
}
