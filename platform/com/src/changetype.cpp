// VariantChangeType over the value types the platform's dispatch needs. Text is read and
// written locale-free (the decimal point is '.', whatever the process locale says).
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "com/oleauto.h"
#include "vartypes.h"

using vl::com::detail::isValidVariantType;

namespace {

struct Number {
  enum Kind { kSigned, kUnsigned, kReal } kind;
  long long i = 0;
  unsigned long long u = 0;
  double d = 0;
};

bool isIntegerType(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
      return true;
    default:
      return false;
  }
}

bool isNumericType(VARTYPE vt) { return isIntegerType(vt) || vt == VT_R4 || vt == VT_R8 || vt == VT_BOOL; }

Number numberOf(const VARIANT& v) {
  Number n{Number::kSigned};
  switch (v.vt) {
    case VT_EMPTY:
      break;
    case VT_I1:
      n.i = v.cVal;
      break;
    case VT_I2:
      n.i = v.iVal;
      break;
    case VT_BOOL:
      n.i = v.boolVal;
      break;
    case VT_I4:
      n.i = v.lVal;
      break;
    case VT_INT:
      n.i = v.intVal;
      break;
    case VT_I8:
      n.i = v.llVal;
      break;
    case VT_UI1:
      n = {Number::kUnsigned, 0, v.bVal};
      break;
    case VT_UI2:
      n = {Number::kUnsigned, 0, v.uiVal};
      break;
    case VT_UI4:
      n = {Number::kUnsigned, 0, v.ulVal};
      break;
    case VT_UINT:
      n = {Number::kUnsigned, 0, v.uintVal};
      break;
    case VT_UI8:
      n = {Number::kUnsigned, 0, v.ullVal};
      break;
    case VT_R4:
      n = {Number::kReal, 0, 0, v.fltVal};
      break;
    case VT_R8:
      n = {Number::kReal, 0, 0, v.dblVal};
      break;
    default:
      break;
  }
  return n;
}

// Text of a BSTR as ASCII, or false when it holds anything else.
bool asciiOf(BSTR bstr, std::string* out) {
  const UINT len = SysStringLen(bstr);
  out->clear();
  out->reserve(len);
  for (UINT i = 0; i < len; ++i) {
    if (bstr[i] == 0 || bstr[i] > 0x7F) return false;
    out->push_back(static_cast<char>(bstr[i]));
  }
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

HRESULT parseNumber(std::string_view text, Number* n) {
  text = trimmed(text);
  if (text.empty()) return DISP_E_TYPEMISMATCH;
  std::string_view digits = text;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.')) {
    return DISP_E_TYPEMISMATCH;
  }
  const char* end = digits.data() + digits.size();
  unsigned long long magnitude = 0;
  auto [p, ec] = std::from_chars(digits.data(), end, magnitude);
  if (p == end && ec == std::errc()) {
    if (!negative) {
      *n = {Number::kUnsigned, 0, magnitude};
      return S_OK;
    }
    if (magnitude <= 9223372036854775808ull) {
      *n = {Number::kSigned, static_cast<long long>(0ull - magnitude)};
      return S_OK;
    }
  }
  double d = 0;
  auto [q, ec2] = std::from_chars(digits.data(), end, d, std::chars_format::general);
  if (q != end) return DISP_E_TYPEMISMATCH;
  if (ec2 == std::errc::result_out_of_range || !std::isfinite(d)) return DISP_E_OVERFLOW;
  if (ec2 != std::errc()) return DISP_E_TYPEMISMATCH;
  *n = {Number::kReal, 0, 0, negative ? -d : d};
  return S_OK;
}

// Rounds a real half to even into kSigned/kUnsigned.
HRESULT toInteger(Number* n) {
  if (n->kind != Number::kReal) return S_OK;
  if (!std::isfinite(n->d)) return DISP_E_OVERFLOW;
  const double r = std::nearbyint(n->d);
  if (r < -9223372036854775808.0 || r >= 18446744073709551616.0) return DISP_E_OVERFLOW;
  if (r < 0) {
    *n = {Number::kSigned, static_cast<long long>(r)};
  } else {
    *n = {Number::kUnsigned, 0, static_cast<unsigned long long>(r)};
  }
  return S_OK;
}

HRESULT storeInteger(Number n, VARTYPE vt, VARIANT* out) {
  HRESULT hr = toInteger(&n);
  if (FAILED(hr)) return hr;
  long long lo = 0;
  unsigned long long hi = 0;
  switch (vt) {
    case VT_I1: lo = -128; hi = 127; break;
    case VT_UI1: hi = 0xFF; break;
    case VT_I2: lo = -32768; hi = 32767; break;
    case VT_UI2: hi = 0xFFFF; break;
    case VT_I4:
    case VT_INT: lo = -2147483648LL; hi = 2147483647; break;
    case VT_UI4:
    case VT_UINT: hi = 0xFFFFFFFFull; break;
    case VT_I8: lo = -9223372036854775807LL - 1; hi = 9223372036854775807ull; break;
    case VT_UI8: hi = ~0ull; break;
    default: return DISP_E_TYPEMISMATCH;
  }
  const bool fits = n.kind == Number::kSigned ? (n.i >= lo && (n.i < 0 || static_cast<unsigned long long>(n.i) <= hi))
                                              : n.u <= hi;
  if (!fits) return DISP_E_OVERFLOW;
  // Every value now fits the target, so the modular conversion is exact.
  const unsigned long long bits = n.kind == Number::kSigned ? static_cast<unsigned long long>(n.i) : n.u;
  VariantInit(out);
  out->vt = vt;
  switch (vt) {
    case VT_I1: out->cVal = static_cast<CHAR>(static_cast<signed char>(bits)); break;
    case VT_UI1: out->bVal = static_cast<BYTE>(bits); break;
    case VT_I2: out->iVal = static_cast<SHORT>(bits); break;
    case VT_UI2: out->uiVal = static_cast<USHORT>(bits); break;
    case VT_I4: out->lVal = static_cast<LONG>(bits); break;
    case VT_INT: out->intVal = static_cast<INT>(bits); break;
    case VT_UI4: out->ulVal = static_cast<ULONG>(bits); break;
    case VT_UINT: out->uintVal = static_cast<UINT>(bits); break;
    case VT_I8: out->llVal = static_cast<LONGLONG>(bits); break;
    case VT_UI8: out->ullVal = bits; break;
    default: break;
  }
  return S_OK;
}

double realOf(const Number& n) {
  switch (n.kind) {
    case Number::kSigned: return static_cast<double>(n.i);
    case Number::kUnsigned: return static_cast<double>(n.u);
    default: return n.d;
  }
}

HRESULT storeNumber(const Number& n, VARTYPE vt, VARIANT* out) {
  if (vt == VT_BOOL) {
    const bool value = n.kind == Number::kSigned ? n.i != 0 : n.kind == Number::kUnsigned ? n.u != 0 : n.d != 0;
    VariantInit(out);
    out->vt = VT_BOOL;
    out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  if (vt == VT_R8 || vt == VT_R4) {
    const double d = realOf(n);
    if (vt == VT_R4 && std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
    VariantInit(out);
    out->vt = vt;
    if (vt == VT_R4) {
      out->fltVal = static_cast<FLOAT>(d);
    } else {
      out->dblVal = d;
    }
    return S_OK;
  }
  return storeInteger(n, vt, out);
}

HRESULT storeText(std::string_view ascii, VARIANT* out) {
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(ascii.size()));
  if (b == nullptr) return E_OUTOFMEMORY;
  for (size_t i = 0; i < ascii.size(); ++i) b[i] = static_cast<unsigned char>(ascii[i]);
  VariantInit(out);
  out->vt = VT_BSTR;
  out->bstrVal = b;
  return S_OK;
}

HRESULT toText(const VARIANT& v, USHORT wFlags, VARIANT* out) {
  if (v.vt == VT_EMPTY) return storeText("", out);
  if (v.vt == VT_BOOL && (wFlags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))) {
    return storeText(v.boolVal ? "True" : "False", out);
  }
  const Number n = numberOf(v);
  char buf[64];
  std::to_chars_result r;
  if (n.kind == Number::kSigned) {
    r = std::to_chars(buf, buf + sizeof buf, n.i);
  } else if (n.kind == Number::kUnsigned) {
    r = std::to_chars(buf, buf + sizeof buf, n.u);
  } else {
    r = std::to_chars(buf, buf + sizeof buf, n.d, std::chars_format::general, v.vt == VT_R4 ? 7 : 15);
  }
  if (r.ec != std::errc()) return E_UNEXPECTED;
  std::string text(buf, r.ptr);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return storeText(text, out);
}

HRESULT fromText(BSTR bstr, VARTYPE vt, VARIANT* out) {
  std::string text;
  if (!asciiOf(bstr, &text)) return DISP_E_TYPEMISMATCH;
  if (vt == VT_BOOL) {
    const std::string_view t = trimmed(text);
    if (equalsNoCase(t, "true") || equalsNoCase(t, "false")) {
      VariantInit(out);
      out->vt = VT_BOOL;
      out->boolVal = equalsNoCase(t, "true") ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
  }
  Number n{Number::kSigned};
  HRESULT hr = parseNumber(text, &n);
  if (FAILED(hr)) return hr;
  return storeNumber(n, vt, out);
}

HRESULT toInterface(const VARIANT& v, VARTYPE vt, VARIANT* out) {
  VariantInit(out);
  out->vt = vt;
  if (v.vt == VT_EMPTY || v.punkVal == nullptr) return S_OK;
  const IID& iid = vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
  void* p = nullptr;
  HRESULT hr = v.punkVal->QueryInterface(iid, &p);
  if (FAILED(hr)) {
    VariantInit(out);
    return hr;
  }
  out->byref = p;
  return S_OK;
}

// Converts the by-value *v into a new, owned *out.
HRESULT convert(const VARIANT& v, USHORT wFlags, VARTYPE vt, VARIANT* out) {
  if (v.vt == vt) {
    VariantInit(out);
    return VariantCopy(out, &v);
  }
  if ((v.vt | vt) & VT_ARRAY) return DISP_E_TYPEMISMATCH;
  if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
    if (v.vt == VT_EMPTY || v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) return toInterface(v, vt, out);
    return DISP_E_TYPEMISMATCH;
  }
  const bool fromNumber = v.vt == VT_EMPTY || isNumericType(v.vt);
  if (vt == VT_BSTR) return fromNumber ? toText(v, wFlags, out) : DISP_E_TYPEMISMATCH;
  if (!isNumericType(vt)) return DISP_E_TYPEMISMATCH;
  if (fromNumber) return storeNumber(numberOf(v), vt, out);
  if (v.vt == VT_BSTR) return fromText(v.bstrVal, vt, out);
  return DISP_E_TYPEMISMATCH;
}

}  // namespace

HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags, VARTYPE vt) {
  (void)lcid;
  if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  if (!isValidVariantType(pvarSrc->vt)) return DISP_E_BADVARTYPE;
  if (!isValidVariantType(vt) || (vt & VT_BYREF)) return DISP_E_BADVARTYPE;
  VARIANT value;
  if (pvarSrc->vt & VT_BYREF) {
    HRESULT hr = vl::com::detail::dereferenceVariant(pvarSrc, &value);
    if (FAILED(hr)) return hr;
  } else {
    value = *pvarSrc;
  }
  VARIANT result;
  HRESULT hr = convert(value, wFlags, vt, &result);
  if (FAILED(hr)) return hr;
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *pvargDest = result;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
  return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
