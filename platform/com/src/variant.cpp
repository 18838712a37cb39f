// VARIANT ownership: what a VARIANT owns is freed by VariantClear and duplicated by VariantCopy.
#include <cstring>

#include "com/oleauto.h"
#include "vartypes.h"

using vl::com::detail::isValidVariantType;
using vl::com::detail::valueSize;

void VariantInit(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return;
  std::memset(pvarg, 0, sizeof(*pvarg));
  pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  if (!isValidVariantType(pvarg->vt)) return DISP_E_BADVARTYPE;
  if (!(pvarg->vt & VT_BYREF)) {
    if (pvarg->vt & VT_ARRAY) {
      HRESULT hr = SafeArrayDestroy(pvarg->parray);
      if (FAILED(hr)) return hr;
    } else if (pvarg->vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    } else if (pvarg->vt == VT_DISPATCH || pvarg->vt == VT_UNKNOWN) {
      if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
    }
  }
  VariantInit(pvarg);
  return S_OK;
}

namespace {

// Makes *dest (uninitialised storage) a deep copy of the value *src; src is valid and by value.
HRESULT copyValue(VARIANT* dest, const VARIANT* src) {
  VARIANT tmp = *src;
  if (src->vt & VT_ARRAY) {
    HRESULT hr = SafeArrayCopy(src->parray, &tmp.parray);
    if (FAILED(hr)) return hr;
  } else if (src->vt == VT_BSTR) {
    if (src->bstrVal != nullptr) {
      tmp.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src->bstrVal), SysStringByteLen(src->bstrVal));
      if (tmp.bstrVal == nullptr) return E_OUTOFMEMORY;
    }
  } else if (src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) {
    if (tmp.punkVal != nullptr) tmp.punkVal->AddRef();
  }
  *dest = tmp;
  return S_OK;
}

// The value a by-reference VARIANT refers to, as a by-value VARIANT that borrows what it holds.
HRESULT dereference(const VARIANT* src, VARIANT* out) {
  const VARTYPE base = src->vt & ~VT_BYREF;
  if (src->byref == nullptr) return E_INVALIDARG;
  VariantInit(out);
  if (base == VT_VARIANT) {
    const VARIANT* inner = src->pvarVal;
    // A reference to a reference is not a value.
    if (!isValidVariantType(inner->vt) || (inner->vt == (VT_BYREF | VT_VARIANT))) return DISP_E_BADVARTYPE;
    if (inner->vt & VT_BYREF) return dereference(inner, out);
    *out = *inner;
    return S_OK;
  }
  out->vt = base;
  if (base & VT_ARRAY) {
    out->parray = *src->pparray;
  } else {
    std::memcpy(&out->llVal, src->byref, valueSize(base));
  }
  return S_OK;
}

}  // namespace

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  if (!isValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) return hr;
  if (pvargSrc->vt & VT_BYREF) {
    *pvargDest = *pvargSrc;
    return S_OK;
  }
  return copyValue(pvargDest, pvargSrc);
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (pvarDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (!isValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  VARIANT value;
  if (pvargSrc->vt & VT_BYREF) {
    HRESULT hr = dereference(pvargSrc, &value);
    if (FAILED(hr)) return hr;
  } else {
    value = *pvargSrc;
  }
  VARIANT copy;
  HRESULT hr = copyValue(&copy, &value);
  if (FAILED(hr)) return hr;
  // Clearing after the copy lets pvarDest be pvargSrc (indirection in place).
  hr = VariantClear(pvarDest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *pvarDest = copy;
  return S_OK;
}

namespace vl::com::detail {
HRESULT dereferenceVariant(const VARIANT* src, VARIANT* out) { return dereference(src, out); }
}  // namespace vl::com::detail
