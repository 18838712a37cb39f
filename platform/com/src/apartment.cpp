// COM initialisation, counted per thread, and the process's class registry.
#include <mutex>
#include <vector>

#include "com/comobject.h"
#include "com/objbase.h"

namespace {

struct ThreadState {
  ULONG count = 0;
  DWORD model = 0;  // COINIT_APARTMENTTHREADED or COINIT_MULTITHREADED while count > 0
};
thread_local ThreadState tls;

struct Registration {
  DWORD cookie;
  CLSID clsid;
  DWORD context;
  IClassFactory* factory;  // counted
};

struct Registry {
  std::mutex mutex;
  std::vector<Registration> entries;  // later registrations later
  DWORD nextCookie = 1;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: classes may be revoked during exit
  return *r;
}

class FunctionFactory final : public vl::com::ComObject<IClassFactory> {
 public:
  explicit FunctionFactory(vl::com::ClassCreator creator) : creator_(std::move(creator)) {}

  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    return creator_(riid, ppvObject);
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }

 private:
  vl::com::ClassCreator creator_;
};

}  // namespace

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved != nullptr) return E_INVALIDARG;
  const DWORD model = (dwCoInit & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
  if (tls.count > 0) {
    if (tls.model != model) return RPC_E_CHANGED_MODE;
    ++tls.count;
    return S_FALSE;
  }
  tls.model = model;
  tls.count = 1;
  return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (tls.count > 0) --tls.count;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if ((dwClsContext & CLSCTX_ALL) == 0) return E_INVALIDARG;
  if (tls.count == 0) return CO_E_NOTINITIALIZED;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;

  vl::com::ComPtr<IClassFactory> factory;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) {
      if (IsEqualCLSID(it->clsid, rclsid) && (it->context & dwClsContext) != 0) {
        factory = vl::com::ComPtr<IClassFactory>(it->factory);
        break;
      }
    }
  }
  if (!factory) return REGDB_E_CLASSNOTREG;
  // Outside the lock: a factory may itself create or register classes.
  HRESULT hr = factory->CreateInstance(nullptr, riid, ppv);
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

namespace vl::com {

bool isInitialized() { return tls.count > 0; }

DWORD registerClass(REFCLSID clsid, IClassFactory* factory, DWORD clsContext) {
  if (factory == nullptr || (clsContext & CLSCTX_ALL) == 0) return 0;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.nextCookie == 0) return 0;  // every cookie has been handed out
  factory->AddRef();
  const DWORD cookie = r.nextCookie++;
  r.entries.push_back({cookie, clsid, clsContext & CLSCTX_ALL, factory});
  return cookie;
}

DWORD registerClass(REFCLSID clsid, ClassCreator creator, DWORD clsContext) {
  if (!creator) return 0;
  ComPtr<FunctionFactory> factory = makeObject<FunctionFactory>(std::move(creator));
  return registerClass(clsid, factory.get(), clsContext);
}

HRESULT unregisterClass(DWORD cookie) {
  IClassFactory* factory = nullptr;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
      if (it->cookie == cookie) {
        factory = it->factory;
        r.entries.erase(it);
        break;
      }
    }
  }
  if (factory == nullptr) return E_INVALIDARG;
  factory->Release();
  return S_OK;
}

}  // namespace vl::com
