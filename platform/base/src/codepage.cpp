#include "base/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vl::base {
namespace {

// One converter per direction and thread: iconv_open is costly and a descriptor carries state.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot convert between these code pages");
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much as it can; returns false at the first offending input, leaving `in`
  // there. Output is appended to `out`.
  bool run(const char*& in, size_t& inLeft, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[4096];
    while (inLeft > 0) {
      char* dst = buffer;
      size_t dstLeft = sizeof buffer;
      char* src = const_cast<char*>(in);
      const size_t r = iconv(cd_, &src, &inLeft, &dst, &dstLeft);
      in = src;
      out.append(buffer, static_cast<size_t>(dst - buffer));
      if (r == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        return false;
      }
    }
    return true;
  }

 private:
  iconv_t cd_;
};

Converter& utf16ToCp949() {
  thread_local Converter c("CP949", "UTF-16LE");
  return c;
}
Converter& cp949ToUtf16() {
  thread_local Converter c("UTF-16LE", "CP949");
  return c;
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::u16string fromLeBytes(const std::string& bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

}  // namespace

std::string utf16ToAnsi(const char16_t* text) {
  if (text == nullptr) return {};
  return utf16ToAnsi(std::u16string_view(text));
}

std::string utf16ToAnsi(std::u16string_view text) {
  const size_t nul = text.find(u'\0');
  if (nul != std::u16string_view::npos) text = text.substr(0, nul);
  std::string le;
  le.reserve(text.size() * 2);
  for (char16_t c : text) {
    le.push_back(static_cast<char>(c & 0xFF));
    le.push_back(static_cast<char>(c >> 8));
  }
  std::string out;
  out.reserve(text.size());
  const char* in = le.data();
  size_t left = le.size();
  Converter& conv = utf16ToCp949();
  while (!conv.run(in, left, out)) {
    // Skip the character that has no CP949 form (a whole surrogate pair, or one unit).
    const size_t index = (le.size() - left) / 2;
    size_t units = 1;
    if (isHighSurrogate(text[index]) && index + 1 < text.size() && isLowSurrogate(text[index + 1])) units = 2;
    out.push_back('?');
    const size_t skip = std::min(left, units * 2);
    in += skip;
    left -= skip;
  }
  return out;
}

std::u16string ansiToUtf16(std::string_view text) {
  std::string le;
  le.reserve(text.size() * 2);
  const char* in = text.data();
  size_t left = text.size();
  Converter& conv = cp949ToUtf16();
  while (!conv.run(in, left, le)) {
    le.push_back(static_cast<char>(0xFD));
    le.push_back(static_cast<char>(0xFF));
    // iconv may have consumed the whole offending sequence before refusing it (it does so for
    // some pairs, such as A2 E8): skip only what is left.
    if (left == 0) break;
    ++in;
    --left;
  }
  return fromLeBytes(le);
}

}  // namespace vl::base

UINT GetACP() { return VELLOC_ANSI_CODE_PAGE; }
