#include "log_text.h"

#include <iconv.h>

#include <cstdio>
#include <stdexcept>

#include "program_text.h"

namespace vl::e2e {
namespace {

// Converts all of `in`, or returns false (nothing partial).
bool convert(const char* to, const char* from, std::string_view in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot convert to " + std::string(to));
  std::string buf(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = buf.data();
  size_t dstLeft = buf.size();
  const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || srcLeft != 0) return false;
  out.assign(buf.data(), buf.size() - dstLeft);
  return true;
}

// One UTF-8 character of the BMP other than U+FFFD: what one CP949 pair stands for.
bool oneCharacter(const std::string& ch) {
  if (ch.empty() || ch == "\xEF\xBF\xBD") return false;
  const auto lead = static_cast<unsigned char>(ch[0]);
  const size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
  return length != 0 && ch.size() == length;
}

}  // namespace

std::string cp949(std::string_view utf8) {
  std::string out;
  if (!convert("CP949", "UTF-8", utf8, out)) throw std::runtime_error("no CP949 form: " + std::string(utf8));
  return out;
}

std::string shownAs(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(s[i++]);
      continue;
    }
    std::string ch;
    if (i + 1 < s.size() && convert("UTF-8", "CP949", s.substr(i, 2), ch) && oneCharacter(ch)) {
      out += ch;
      i += 2;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

void ExpectedLog::add(const std::string& url, const std::string& postData, const std::string& headers,
                      const std::string& targetFrame) {
  bytes_ = vl::test::record(url, postData, headers, targetFrame) + bytes_;
  ++records_;
}

std::string untilZero(const std::string& body) { return body.substr(0, body.find('\0')); }

}  // namespace vl::e2e
