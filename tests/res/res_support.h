// Byte writers for the tests: little-endian fields, UTF-16 strings, and .res images.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/wintypes.h"
#include "kernel/resfile.h"

namespace vl::test {

// Builds the byte images that the resource tests feed to the loader or compare with compiled data.
// Values go to the end of one growing vector, low byte first, and the writers return the object so
// that a record reads as one chain of calls. buildRes turns ResSpec records into a .res image, and
// stringBlock makes one string table block. Alignment counts from the start of the vector, so a
// piece built apart stays aligned only if it is appended at a multiple of four.
class Bytes {
 public:
  Bytes& word(unsigned v) {
    b_.push_back(static_cast<BYTE>(v & 0xFF));
    b_.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
    return *this;
  }
  Bytes& dword(std::uint32_t v) {
    word(v & 0xFFFF);
    return word(v >> 16);
  }
  Bytes& byte(unsigned v) {
    b_.push_back(static_cast<BYTE>(v));
    return *this;
  }
  // A NUL-terminated UTF-16 string.
  Bytes& str(std::u16string_view s) {
    for (char16_t c : s) word(c);
    return word(0);
  }
  Bytes& ordinal(WORD id) { return word(0xFFFF).word(id); }
  Bytes& raw(const std::vector<BYTE>& bytes) {
    b_.insert(b_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Bytes& align4() {
    while (b_.size() % 4) b_.push_back(0);
    return *this;
  }
  std::size_t size() const { return b_.size(); }
  const std::vector<BYTE>& bytes() const { return b_; }
  std::vector<BYTE>& bytes() { return b_; }

 private:
  std::vector<BYTE> b_;
};

struct ResSpec {
  kernel::ResName type;
  kernel::ResName name;
  WORD language = 0;
  std::vector<BYTE> data;
};

inline void writeResName(Bytes& out, const kernel::ResName& n) {
  if (n.isString)
    out.str(n.name);
  else
    out.ordinal(n.id);
}

// A 32-bit .res image: the empty first entry, then each entry DWORD-aligned.
inline std::vector<BYTE> buildRes(const std::vector<ResSpec>& specs) {
  Bytes out;
  // Its header is 32 bytes long: 8 for the two sizes, 8 for the two ordinals, 16 for the fixed
  // fields.
  out.dword(0).dword(32).ordinal(0).ordinal(0).dword(0).word(0).word(0).dword(0).dword(0);
  for (const ResSpec& s : specs) {
    Bytes header;
    writeResName(header, s.type);
    writeResName(header, s.name);
    header.align4();
    header.dword(0).word(0x1030).word(s.language).dword(0).dword(0);
    // The header size includes the two size fields themselves, hence the 8.
    out.dword(static_cast<std::uint32_t>(s.data.size()))
        .dword(static_cast<std::uint32_t>(8 + header.size()))
        .raw(header.bytes())
        .raw(s.data)
        .align4();
  }
  return out.bytes();
}

inline std::vector<BYTE> readFile(const char* path) {
  // A file that cannot be opened gives an empty vector.
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An RT_STRING block holding `strings` at indexes 0.., the rest empty.
inline std::vector<BYTE> stringBlock(const std::vector<std::u16string>& strings) {
  Bytes out;
  for (unsigned i = 0; i < 16; ++i) {
    if (i < strings.size()) {
      // The length counts UTF-16 units, and no NUL follows the characters.
      out.word(static_cast<unsigned>(strings[i].size()));
      for (char16_t c : strings[i]) out.word(c);
    } else {
      out.word(0);
    }
  }
  return out.bytes();
}

}  // namespace vl::test
