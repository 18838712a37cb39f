// Reading Invoke's arguments without trusting the caller's counts.
#include "com/dispparams.h"

namespace vl::com {

HRESULT validateDispParams(const DISPPARAMS* params) noexcept {
  if (params == nullptr) return E_INVALIDARG;
  if (params->cArgs > 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  if (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr) return E_INVALIDARG;
  return S_OK;
}

UINT positionalCount(const DISPPARAMS* params) noexcept {
  // Validating first matters because the subtraction is unsigned: cNamedArgs greater than cArgs
  // would wrap to a huge count.
  if (FAILED(validateDispParams(params))) return 0;
  return params->cArgs - params->cNamedArgs;
}

// Named arguments fill the front of rgvarg and positional ones follow in reverse. With cArgs 5 and
// cNamedArgs 2, index 0 gives rgvarg[4], index 2 gives rgvarg[2], and index 3 gives nullptr.
VARIANT* positionalArg(const DISPPARAMS* params, UINT index) noexcept {
  if (index >= positionalCount(params)) return nullptr;
  return &params->rgvarg[params->cArgs - 1 - index];
}

VARIANT* namedArg(const DISPPARAMS* params, DISPID dispid) noexcept {
  if (FAILED(validateDispParams(params))) return nullptr;
  for (UINT i = 0; i < params->cNamedArgs; ++i) {
    if (params->rgdispidNamedArgs[i] == dispid) return &params->rgvarg[i];
  }
  return nullptr;
}

}  // namespace vl::com

HRESULT DispGetParam(DISPPARAMS* pdispparams, UINT position, VARTYPE vtTarg, VARIANT* pvarResult, UINT* puArgErr) {
  if (pvarResult == nullptr || FAILED(vl::com::validateDispParams(pdispparams))) return E_INVALIDARG;
  // This overwrites the result without releasing it, so the caller must not pass a VARIANT that
  // still owns something.
  VariantInit(pvarResult);
  // A named argument whose DISPID equals the position wins over the positional one.
  VARIANT* arg = vl::com::namedArg(pdispparams, static_cast<DISPID>(position));
  if (arg == nullptr) arg = vl::com::positionalArg(pdispparams, position);
  if (arg == nullptr) return DISP_E_PARAMNOTFOUND;
  HRESULT hr = VariantChangeType(pvarResult, arg, 0, vtTarg);
  // The index reported is the slot in rgvarg, not the position asked for.
  if (FAILED(hr) && puArgErr != nullptr) *puArgErr = static_cast<UINT>(arg - pdispparams->rgvarg);
  return hr;
}
