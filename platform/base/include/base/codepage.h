// Conversions between the ANSI code page, UTF-16 and UTF-8. Text stays ANSI bytes everywhere;
// these run at the boundaries only. On Linux the ANSI code page is 949 (the Windows table as
// glibc's iconv has it); on Windows it is the calling thread's, converted by Windows itself.
#pragma once

#include <string>
#include <string_view>

#include "base/wintypes.h"

#define CP_ACP 0
#define CP_UTF8 65001
#define VELLOC_ANSI_CODE_PAGE 949

namespace vl::base {

// UTF-16 to CP949. A character without a CP949 form, or a lone surrogate, becomes the
// default character '?'. Stops at the first NUL; a null pointer gives "".
std::string utf16ToAnsi(const char16_t* text);
std::string utf16ToAnsi(std::u16string_view text);

// CP949 to UTF-16. A byte sequence that is not CP949 becomes U+FFFD per offending byte.
std::u16string ansiToUtf16(std::string_view text);

std::string ansiToUtf8(std::string_view text);
// A character without a CP949 form becomes '?'; malformed UTF-8 bytes each become '?'.
std::string utf8ToAnsi(std::string_view text);

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace vl::base

#ifndef _WIN32
UINT GetACP();
#endif
