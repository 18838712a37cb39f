#include "display_text.h"

#include <iconv.h>

#include <array>
#include <memory>

namespace vl::ui::qt {
namespace {

// Code page 949 as glibc's iconv has it (the Windows table), asked of iconv once per
// two-byte sequence. Display conversion and the byte walk below both read this one table, so
// that they agree exactly, also on bytes that are not CP949 (U+FFFD for one byte, and the next
// byte read on its own).
//
// iconv is called directly rather than through vl::base::ansiToUtf16: for some invalid pairs
// (A2 E8) glibc consumes both bytes before reporting EILSEQ, which that function's skip of one
// more byte does not expect.
class Cp949Table {
 public:
  Cp949Table() {
    iconv_t cd = iconv_open("UTF-16LE", "CP949");
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x41; trail <= 0xFE; ++trail) {
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        unsigned char out[8];
        char* src = in;
        char* dst = reinterpret_cast<char*>(out);
        size_t inLeft = 2, outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t r = iconv(cd, &src, &inLeft, &dst, &outLeft);
        if (r == static_cast<size_t>(-1) || inLeft != 0 || sizeof out - outLeft != 2) continue;
        const auto unit = static_cast<char16_t>(out[0] | out[1] << 8);
        if (unit != u'\uFFFD') pairs_[lead << 8 | trail] = unit;
      }
    }
    iconv_close(cd);
  }
  // The character of a valid pair, or 0.
  char16_t pair(unsigned char lead, unsigned char trail) const { return pairs_[lead << 8 | trail]; }

 private:
  std::array<char16_t, 65536> pairs_{};
};

const Cp949Table& table() {
  static const std::unique_ptr<Cp949Table> t = std::make_unique<Cp949Table>();
  return *t;
}

}  // namespace

QString displayText(std::string_view s) {
  const Cp949Table& t = table();
  QString out;
  out.resize(static_cast<qsizetype>(s.size()));
  QChar* o = out.data();
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    if (b[i] < 0x80) {
      *o++ = QChar(static_cast<char16_t>(b[i++]));
      continue;
    }
    const char16_t c = i + 1 < n ? t.pair(b[i], b[i + 1]) : 0;
    if (c) {
      *o++ = QChar(c);
      i += 2;
    } else {
      *o++ = QChar(0xFFFD);
      ++i;
    }
  }
  out.truncate(static_cast<qsizetype>(o - out.data()));
  return out;
}

size_t displayUnitBytes(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return (b == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
  if (i + 1 >= s.size()) return 1;
  return table().pair(b, static_cast<unsigned char>(s[i + 1])) ? 2 : 1;
}

int positionOfByte(std::string_view s, size_t byte) {
  if (byte == 0) return 0;
  int pos = 0;
  size_t i = 0;
  while (i < s.size()) {
    const size_t n = displayUnitBytes(s, i);
    if (i + n > byte) break;
    i += n;
    ++pos;
  }
  return pos;
}

size_t byteOfPosition(std::string_view s, int pos) {
  if (pos <= 0) return 0;
  size_t i = 0;
  for (int p = 0; p < pos && i < s.size(); ++p) i += displayUnitBytes(s, i);
  return i;
}

int positionCount(std::string_view s) {
  int pos = 0;
  for (size_t i = 0; i < s.size(); i += displayUnitBytes(s, i)) ++pos;
  return pos;
}

}  // namespace vl::ui::qt
