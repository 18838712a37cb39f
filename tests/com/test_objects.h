// Small COM objects the COM tests observe: a plain object, and an event sink recording calls.
#pragma once

#include <functional>
#include <vector>

#include "com/comobject.h"
#include "com/oleauto.h"

namespace vl::com::testing {

// Counts live instances, so a test can see that the last Release deleted the object.
struct Plain final : ComObject<IUnknown> {
  explicit Plain(int* live = nullptr) : live_(live) {
    if (live_) ++*live_;
  }
  ~Plain() override {
    if (live_) --*live_;
  }
  int* live_;
};

// An IDispatch sink; optionally also answers an event IID (a dispinterface).
class RecordingSink final : public ComObject<IDispatch> {
 public:
  struct Call {
    DISPID dispid;
    UINT cArgs;
  };

  explicit RecordingSink(const IID* eventIid = nullptr, bool answerDispatch = true, int* live = nullptr)
      : eventIid_(eventIid), answerDispatch_(answerDispatch), live_(live) {
    if (live_) ++*live_;
  }
  ~RecordingSink() override {
    if (live_) --*live_;
  }

  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS* pDispParams, VARIANT*, EXCEPINFO*,
                    UINT*) override {
    calls.push_back({dispIdMember, pDispParams ? pDispParams->cArgs : 0});
    if (onInvoke) onInvoke(dispIdMember, pDispParams);
    return result;
  }

  std::vector<Call> calls;
  std::function<void(DISPID, DISPPARAMS*)> onInvoke;
  HRESULT result = S_OK;

 protected:
  void* findInterface(REFIID riid) override {
    if (eventIid_ && IsEqualIID(riid, *eventIid_)) return static_cast<IDispatch*>(this);
    if (!answerDispatch_ && IsEqualIID(riid, IID_IDispatch)) return nullptr;
    return ComObject::findInterface(riid);
  }

 private:
  const IID* eventIid_;
  bool answerDispatch_;
  int* live_;
};

// The count an object has after this call's AddRef/Release pair.
inline ULONG refCount(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

}  // namespace vl::com::testing
