// Arbitrary UTF-16 and byte strings through every conversion: nothing crashes, and what comes
// out respects each function's promises.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/codepage.h"
#include "base/cstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::u16string wide(size / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = (char16_t)(data[2 * i] | (data[2 * i + 1] << 8));

  // UTF-16 -> CP949 stops at the first NUL and never yields one.
  const std::string ansi = vl::base::utf16ToAnsi(std::u16string_view(wide));
  if (ansi.find('\0') != std::string::npos) __builtin_trap();
  // What CP949 produced converts back without loss.
  const std::u16string back = vl::base::ansiToUtf16(ansi);
  if (vl::base::utf16ToAnsi(std::u16string_view(back)) != ansi) __builtin_trap();

  // Any bytes as CP949: to UTF-16 and UTF-8 and back to something convertible.
  const std::u16string fromAnsi = vl::base::ansiToUtf16(bytes);
  const std::string utf8 = vl::base::ansiToUtf8(bytes);
  if (vl::base::utf16ToUtf8(fromAnsi) != utf8) __builtin_trap();
  (void)vl::base::utf8ToAnsi(bytes);
  (void)vl::base::utf8ToUtf16(bytes);

  // CString from UTF-16 equals the conversion.
  std::u16string terminated = wide;
  terminated.push_back(u'\0');
  CString s(terminated.c_str());
  if (std::string(s.GetString(), (size_t)s.GetLength()) != ansi) __builtin_trap();
  return 0;
}
