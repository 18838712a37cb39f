// The ANSI code page conversions on Windows: the calling thread's ANSI code page (949 on a
// Korean system), converted by Windows itself as the class library does.
#include "base/codepage.h"

#include <windows.h>

#include <climits>
#include <stdexcept>

namespace vl::base {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

}  // namespace

std::string utf16ToAnsi(const char16_t* text) {
  if (text == nullptr) return {};
  return utf16ToAnsi(std::u16string_view(text));
}

std::string utf16ToAnsi(std::u16string_view text) {
  const size_t nul = text.find(u'\0');
  if (nul != std::u16string_view::npos) text = text.substr(0, nul);
  if (text.empty()) return {};
  if (text.size() > INT_MAX / 2) throw std::length_error("text too long to convert");
  const int units = static_cast<int>(text.size());
  const int bytes = ::WideCharToMultiByte(CP_THREAD_ACP, 0, wide(text.data()), units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_THREAD_ACP, 0, wide(text.data()), units, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::u16string ansiToUtf16(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > INT_MAX) throw std::length_error("text too long to convert");
  const int bytes = static_cast<int>(text.size());
  const int units = ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), bytes, nullptr, 0);
  if (units <= 0) return {};
  std::u16string out(static_cast<size_t>(units), u'\0');
  ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), bytes, reinterpret_cast<wchar_t*>(out.data()), units);
  return out;
}

}  // namespace vl::base
