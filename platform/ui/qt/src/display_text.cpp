#include "display_text.h"

#include <array>
#include <bitset>
#include <cstring>
#include <memory>

#include "base/codepage.h"

namespace vl::ui::qt {
namespace {

// Which two-byte sequences iconv takes as one CP949 character, asked of iconv itself once so
// that the byte walk below agrees with the conversion exactly (also on bytes that are not
// CP949, where iconv gives U+FFFD for one byte and resumes at the next).
const std::bitset<65536>& validPairs() {
  static const std::unique_ptr<std::bitset<65536>> table = [] {
    auto t = std::make_unique<std::bitset<65536>>();
    char pair[2];
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x41; trail <= 0xFE; ++trail) {
        pair[0] = static_cast<char>(lead);
        pair[1] = static_cast<char>(trail);
        const std::u16string u = vl::base::ansiToUtf16(std::string_view(pair, 2));
        if (u.size() == 1 && u[0] != u'\uFFFD') t->set(lead << 8 | trail);
      }
    }
    return t;
  }();
  return *table;
}

}  // namespace

QString displayText(std::string_view ansi) {
  const std::u16string wide = vl::base::ansiToUtf16(ansi);
  return QString(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
}

size_t displayUnitBytes(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return (b == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
  if (b < 0x81 || b > 0xFE || i + 1 >= s.size()) return 1;
  const auto t = static_cast<unsigned char>(s[i + 1]);
  return validPairs().test(static_cast<size_t>(b) << 8 | t) ? 2 : 1;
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

std::optional<size_t> prependedLength(std::string_view before, std::string_view now) {
  if (now.size() < before.size()) return std::nullopt;
  const size_t added = now.size() - before.size();
  if (std::memcmp(now.data() + added, before.data(), before.size()) != 0) return std::nullopt;
  if (added == 0 || before.empty()) return added;
  // The join must be a character boundary of `now` as well: walk the added part alone and
  // see that its last character is one that `now` also has there.
  const std::string_view front = now.substr(0, added);
  size_t last = 0;
  for (size_t i = 0; i < front.size(); i += displayUnitBytes(front, i)) last = i;
  if (displayUnitBytes(now, last) != front.size() - last) return std::nullopt;
  return added;
}

}  // namespace vl::ui::qt
