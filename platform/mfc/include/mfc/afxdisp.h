// Automation: dispatch-map macros, parameter type strings, and event connections.
#pragma once

#include <cstring>
#include <type_traits>
#include <utility>

#include "com/ocidl.h"
#include "mfc/afxwin.h"

// Parameter type codes of a dispatch map; a by-reference parameter is its type | 0x40.
#define VTS_NONE ""
#define VTS_I2 "\x02"
#define VTS_I4 "\x03"
#define VTS_R4 "\x04"
#define VTS_R8 "\x05"
#define VTS_BSTR "\x08"
#define VTS_DISPATCH "\x09"
#define VTS_SCODE "\x0A"
#define VTS_BOOL "\x0B"
#define VTS_VARIANT "\x0C"
#define VTS_UNKNOWN "\x0D"
#define VTS_UI1 "\x11"
#define VTS_PI2 "\x42"
#define VTS_PI4 "\x43"
#define VTS_PBSTR "\x48"
#define VTS_PDISPATCH "\x49"
#define VTS_PBOOL "\x4B"
#define VTS_PVARIANT "\x4C"
#define VTS_PUNKNOWN "\x4D"
#define VT_MFCBYREF 0x40

namespace vl::mfc {

// The code a C++ parameter type stands for, and how a checked argument becomes that value.
template <class T>
struct DispArg;
template <>
struct DispArg<IDispatch*> {
  static constexpr BYTE code = VT_DISPATCH;
  static IDispatch* get(VARIANT* v) { return v->pdispVal; }
};
template <>
struct DispArg<IUnknown*> {
  static constexpr BYTE code = VT_UNKNOWN;
  static IUnknown* get(VARIANT* v) { return v->punkVal; }
};
template <>
struct DispArg<VARIANT*> {
  static constexpr BYTE code = VT_VARIANT | VT_MFCBYREF;
  static VARIANT* get(VARIANT* v) { return v->pvarVal; }
};
template <>
struct DispArg<const VARIANT&> {
  static constexpr BYTE code = VT_VARIANT;
  static const VARIANT& get(VARIANT* v) { return *v; }
};
template <>
struct DispArg<VARIANT_BOOL*> {
  static constexpr BYTE code = VT_BOOL | VT_MFCBYREF;
  static VARIANT_BOOL* get(VARIANT* v) { return v->pboolVal; }
};
template <>
struct DispArg<LONG> {
  static constexpr BYTE code = VT_I4;
  static LONG get(VARIANT* v) { return v->lVal; }
};
template <>
struct DispArg<LONG*> {
  static constexpr BYTE code = VT_I4 | VT_MFCBYREF;
  static LONG* get(VARIANT* v) { return v->plVal; }
};
template <>
struct DispArg<short> {
  static constexpr BYTE code = VT_I2;
  static short get(VARIANT* v) { return v->iVal; }
};
template <>
struct DispArg<BSTR> {
  static constexpr BYTE code = VT_BSTR;
  static BSTR get(VARIANT* v) { return v->bstrVal; }
};

template <auto Pmf>
struct DispatchThunk;

template <class C, class... A, void (C::*Pmf)(A...)>
struct DispatchThunk<Pmf> {
  // The parameter string that the handler's C++ signature stands for.
  static constexpr BYTE codes[sizeof...(A) + 1] = {DispArg<A>::code..., 0};

  static HRESULT call(CCmdTarget* target, VARIANT* const* args) {
    return callWith(target, args, std::index_sequence_for<A...>{});
  }

 private:
  template <size_t... I>
  static HRESULT callWith(CCmdTarget* target, [[maybe_unused]] VARIANT* const* args, std::index_sequence<I...>) {
    (static_cast<C*>(target)->*Pmf)(DispArg<A>::get(args[I])...);
    return S_OK;
  }
};

// Whether a parameter string and a handler's signature agree; checked when the map is built.
constexpr bool sameParams(const char* vts, const BYTE* codes) {
  size_t i = 0;
  for (; vts[i] != 0 && codes[i] != 0; ++i)
    if (static_cast<BYTE>(vts[i]) != codes[i]) return false;
  return vts[i] == 0 && codes[i] == 0;
}

}  // namespace vl::mfc

#define DECLARE_DISPATCH_MAP()                             \
 protected:                                                \
  static const AFX_DISPMAP* PASCAL GetThisDispatchMap();   \
  const AFX_DISPMAP* GetDispatchMap() const override;      \
                                                           \
 public:

#define BEGIN_DISPATCH_MAP(theClass, baseClass)                                       \
  const AFX_DISPMAP* theClass::GetDispatchMap() const { return GetThisDispatchMap(); } \
  const AFX_DISPMAP* PASCAL theClass::GetThisDispatchMap() {                          \
    using TheBaseClass = baseClass;                                                   \
    static const AFX_DISPMAP_ENTRY _dispatchEntries[] = {

#define END_DISPATCH_MAP()                                                                           \
  { nullptr, 0, nullptr, VT_EMPTY, nullptr }                                                         \
  }                                                                                                  \
  ;                                                                                                  \
  static const AFX_DISPMAP dispatchMap = {&TheBaseClass::GetThisDispatchMap, &_dispatchEntries[0]}; \
  return &dispatchMap;                                                                               \
  }

#define DISP_FUNCTION_ID(theClass, szExternalName, dispid, pfnMember, vtRetVal, vtsParams)                   \
  {szExternalName, dispid, (const BYTE*)(vtsParams), vtRetVal,                                               \
   []() {                                                                                                    \
     static_assert(vl::mfc::sameParams(vtsParams, vl::mfc::DispatchThunk<&theClass::pfnMember>::codes),      \
                   "the parameter types do not match the handler");                                          \
     return &vl::mfc::DispatchThunk<&theClass::pfnMember>::call;                                             \
   }()},

// Connects pUnkSink to the source's connection point for iid. With bRefCount FALSE the
// reference that the connection point takes on the sink is given back at once.
BOOL AFXAPI AfxConnectionAdvise(LPUNKNOWN pUnkSrc, REFIID iid, LPUNKNOWN pUnkSink, BOOL bRefCount, DWORD* pdwCookie);
// Ends that connection under the same reference policy.
BOOL AFXAPI AfxConnectionUnadvise(LPUNKNOWN pUnkSrc, REFIID iid, LPUNKNOWN pUnkSink, BOOL bRefCount, DWORD dwCookie);
