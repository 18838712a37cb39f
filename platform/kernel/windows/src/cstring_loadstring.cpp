// CString::LoadString on Windows: the string straight from the module's string table, converted
// to the thread's ANSI code page like every other text at the UTF-16 boundary.
#include "base/codepage.h"
#include "base/cstring.h"
#include "kernel/resources.h"

BOOL CString::LoadString(UINT nID) {
  // A buffer size of 0 asks for a pointer to the resource's own text, which is not terminated.
  const wchar_t* text = nullptr;
  const int length = ::LoadStringW(::GetModuleHandleA(nullptr), nID, reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || text == nullptr) {
    Empty();
    return FALSE;
  }
  const std::string ansi =
      vl::base::utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(length)));
  *this = CString(ansi.data(), static_cast<int>(ansi.size()));
  return !IsEmpty();
}
