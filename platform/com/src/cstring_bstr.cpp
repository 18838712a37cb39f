// CString's conversion to a BSTR lives with the BSTR allocator.
#include <string_view>

#include "base/codepage.h"
#include "base/cstring.h"
#include "com/oleauto.h"

BSTR CString::AllocSysString() const {
  const std::u16string wide = vl::base::ansiToUtf16(std::string_view(GetString(), (size_t)GetLength()));
  BSTR b = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), (UINT)wide.size());
  if (b == nullptr) AfxThrowMemoryException();
  return b;
}
