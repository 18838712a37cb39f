// Which VARTYPEs this layer supports, shared by the VARIANT and SAFEARRAY code.
#pragma once

#include "com/oleauto.h"

namespace vl::com::detail {

// Bytes of one element or value of type vt (no flags), 0 for a type that cannot be held.
inline ULONG valueSize(VARTYPE vt) noexcept {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return sizeof(void*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

// Whether vt is a type a VARIANT may carry (see oleauto.h).
inline bool isValidVariantType(VARTYPE vt) noexcept {
  if (vt & (VT_RESERVED | VT_VECTOR)) return false;
  const VARTYPE base = vt & VT_TYPEMASK;
  const bool byRef = (vt & VT_BYREF) != 0;
  const bool array = (vt & VT_ARRAY) != 0;
  if (vt & ~(VT_TYPEMASK | VT_BYREF | VT_ARRAY)) return false;
  if (base == VT_EMPTY || base == VT_NULL) return !byRef && !array;
  if (base == VT_VARIANT) return byRef || array;
  return valueSize(base) != 0;
}

}  // namespace vl::com::detail

namespace vl::com::detail {
// The value a by-reference VARIANT refers to, as a by-value VARIANT borrowing what it holds
// (nothing is copied or counted). E_INVALIDARG for a NULL reference, DISP_E_BADVARTYPE when
// it refers to another by-reference VARIANT.
HRESULT dereferenceVariant(const VARIANT* src, VARIANT* out);
}  // namespace vl::com::detail
