// IDispatch for objects reached through their vtables only (a browser and its frames as
// event arguments): no type information, no names, no members to invoke.
#pragma once

#include "com/comobject.h"
#include "com/oleauto.h"

namespace vl::com {

template <class Object>
class WithoutDispatchMembers : public Object {
 public:
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override {
    if (pctinfo == nullptr) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 protected:
  WithoutDispatchMembers() = default;
  ~WithoutDispatchMembers() override = default;
};

// A frame's own object: nothing but its identity.
class FrameDispatch final : public WithoutDispatchMembers<ComObject<IDispatch>> {};

}  // namespace vl::com
