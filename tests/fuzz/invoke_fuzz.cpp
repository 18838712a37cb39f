// Feeds the browser connection's IDispatch::Invoke with arbitrary DISPIDs and DISPPARAMS: any
// number of arguments of any type, by value or by reference, nested by-reference VARIANTs,
// BSTRs with and without NULs, byte arrays of any shape. Pointers are always valid for the
// type they are declared with, as COM's marshalling guarantees; everything else is free.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "IEComCtrlSink.h"
#include "VellocApp.h"
#include "VellocDlg.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  uint16_t word() { return (uint16_t)(byte() | (byte() << 8)); }
  int32_t dword() { return (int32_t)(word() | ((uint32_t)word() << 16)); }
  bool empty() const { return p_ >= end_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

struct Arena {
  std::deque<VARIANT> variants;
  std::deque<VARIANT_BOOL> bools;
  std::deque<LONG> longs;
  std::deque<BSTR> bstrs;
  std::vector<SAFEARRAY*> arrays;
  ~Arena() {
    for (VARIANT& v : variants) {
      if ((v.vt & VT_BYREF) == 0) VariantClear(&v);
    }
    for (BSTR b : bstrs) SysFreeString(b);
    for (SAFEARRAY* a : arrays) SafeArrayDestroy(a);
  }
};

BSTR makeBstr(Input& in) {
  const unsigned n = in.byte() % 24;
  std::vector<OLECHAR> chars(n);
  for (auto& c : chars) c = (OLECHAR)(in.byte() % 3 == 0 ? 0 : in.word());
  return SysAllocStringLen(chars.data(), n);
}

void fill(Input& in, Arena& arena, VARIANT& v, IDispatch* dispatch, int depth) {
  VariantInit(&v);
  switch (in.byte() % 12) {
    case 0:
      break;  // VT_EMPTY
    case 1:
      v.vt = VT_BSTR;
      v.bstrVal = in.byte() % 4 == 0 ? nullptr : makeBstr(in);
      break;
    case 2:
      v.vt = VT_I4;
      v.lVal = in.dword();
      break;
    case 3:
      v.vt = VT_DISPATCH;
      v.pdispVal = in.byte() % 2 ? dispatch : nullptr;
      if (v.pdispVal) v.pdispVal->AddRef();
      break;
    case 4:
    case 5: {
      arena.variants.emplace_back();
      VARIANT& inner = arena.variants.back();
      if (depth < 3) fill(in, arena, inner, dispatch, depth + 1);
      else VariantInit(&inner);
      v.vt = VT_BYREF | VT_VARIANT;
      v.pvarVal = in.byte() % 8 == 0 ? nullptr : &inner;
      break;
    }
    case 6:
      arena.bools.push_back((VARIANT_BOOL)in.word());
      v.vt = VT_BYREF | VT_BOOL;
      v.pboolVal = &arena.bools.back();
      break;
    case 7: {
      // A byte array, or an array of another type or rank that claims to be one.
      const unsigned dims = 1 + in.byte() % 2;
      SAFEARRAYBOUND bounds[2];
      for (unsigned d = 0; d < dims; ++d) {
        bounds[d].cElements = in.byte() % 12;
        bounds[d].lLbound = (LONG)(int8_t)in.byte();
      }
      const VARTYPE elem = in.byte() % 4 == 0 ? VT_I4 : VT_UI1;
      SAFEARRAY* sa = SafeArrayCreate(elem, dims, bounds);
      if (sa != nullptr) {
        void* data = nullptr;
        if (SUCCEEDED(SafeArrayAccessData(sa, &data))) {
          const size_t bytes = (size_t)sa->cbElements * bounds[0].cElements * (dims == 2 ? bounds[1].cElements : 1);
          for (size_t i = 0; i < bytes; ++i) ((uint8_t*)data)[i] = in.byte() % 3 == 0 ? 0 : in.byte();
          SafeArrayUnaccessData(sa);
        }
      }
      v.vt = VT_ARRAY | (in.byte() % 5 == 0 ? elem : VT_UI1);
      v.parray = sa;
      break;
    }
    case 8:
      arena.longs.push_back(in.dword());
      v.vt = VT_BYREF | VT_I4;
      v.plVal = &arena.longs.back();
      break;
    case 9:
      arena.bstrs.push_back(makeBstr(in));
      v.vt = VT_BYREF | VT_BSTR;
      v.pbstrVal = &arena.bstrs.back();
      break;
    case 10:
      v.vt = VT_BOOL;
      v.boolVal = (VARIANT_BOOL)in.word();
      break;
    default:
      v.vt = VT_NULL;
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  // A dialog without a window: the log calls return at once, the counters still move. The
  // dialog takes its icon from the program's application object; naming it links it in.
  static CVellocDlg* dlg = (AfxGetApp() == &theApp) ? new CVellocDlg : nullptr;
  if (dlg == nullptr) __builtin_trap();
  CIEComCtrlSink* sink = new CIEComCtrlSink;
  sink->m_pDlg = dlg;
  IDispatch* dispatch = sink->GetIDispatch(FALSE);

  while (!in.empty()) {
    static const DISPID known[] = {DISPID_ONQUIT, DISPID_BEFORENAVIGATE2, DISPID_DOCUMENTCOMPLETE,
                                   DISPID_DOWNLOADBEGIN, DISPID_DOWNLOADEND};
    const uint8_t pick = in.byte();
    const DISPID dispid = pick < 200 ? known[pick % 5] : in.dword();
    Arena arena;
    const unsigned cArgs = in.byte() % 9;
    std::vector<VARIANT> args(cArgs);
    for (auto& a : args) fill(in, arena, a, dispatch, 0);
    DISPPARAMS params{cArgs ? args.data() : nullptr, nullptr, cArgs, 0};
    UINT argErr = 0;
    dispatch->Invoke(dispid, IID_NULL, 0, (WORD)(in.byte() % 4 == 0 ? DISPATCH_PROPERTYGET : DISPATCH_METHOD), &params,
                     nullptr, nullptr, &argErr);
    for (auto& a : args) VariantClear(&a);
  }
  // Every reference taken during the calls has been given back.
  if (sink->m_dwRef != 1) __builtin_trap();
  delete sink;
  return 0;
}
