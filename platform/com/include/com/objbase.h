// COM initialisation per thread and object creation through the process's class registry.
#pragma once

#include <functional>

#include "com/unknwn.h"

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_REMOTE_SERVER 0x10
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// The first successful call on a thread gives S_OK, later ones S_FALSE; each needs its own
// CoUninitialize. Asking for the other apartment model than the thread already has gives
// RPC_E_CHANGED_MODE and counts nothing.
STDAPI CoInitialize(LPVOID pvReserved);
STDAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
extern "C" void CoUninitialize();

// Looks rclsid up in the class registry (the latest registration for a context in
// dwClsContext wins) and asks its factory for riid. Aggregation is not supported.
STDAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                        LPVOID* ppv);

namespace vl::com {

// Creates a new object and queries it for riid; *ppv is NULL on entry.
using ClassCreator = std::function<HRESULT(REFIID riid, void** ppv)>;

// Registrations are process-wide and outlive CoUninitialize. Each returns a cookie (never 0)
// for unregisterClass, or 0 when factory/creator is empty or clsContext is 0. The registry
// holds a reference on factory until the class is unregistered.
DWORD registerClass(REFCLSID clsid, IClassFactory* factory, DWORD clsContext = CLSCTX_ALL);
DWORD registerClass(REFCLSID clsid, ClassCreator creator, DWORD clsContext = CLSCTX_ALL);
// S_OK, or E_INVALIDARG for a cookie that is not registered. An earlier registration of the
// same class becomes visible again.
HRESULT unregisterClass(DWORD cookie);

// Whether COM is initialised on the calling thread.
bool isInitialized();

// A registration for the lifetime of a scope (test doubles, a server's start-up).
class ScopedClassRegistration {
 public:
  ScopedClassRegistration() = default;
  ScopedClassRegistration(REFCLSID clsid, IClassFactory* factory, DWORD clsContext = CLSCTX_ALL)
      : cookie_(registerClass(clsid, factory, clsContext)) {}
  ScopedClassRegistration(REFCLSID clsid, ClassCreator creator, DWORD clsContext = CLSCTX_ALL)
      : cookie_(registerClass(clsid, std::move(creator), clsContext)) {}
  ~ScopedClassRegistration() { reset(); }
  ScopedClassRegistration(ScopedClassRegistration&& other) noexcept : cookie_(other.cookie_) {
    other.cookie_ = 0;
  }
  ScopedClassRegistration& operator=(ScopedClassRegistration&& other) noexcept {
    if (this != &other) {
      reset();
      cookie_ = other.cookie_;
      other.cookie_ = 0;
    }
    return *this;
  }
  ScopedClassRegistration(const ScopedClassRegistration&) = delete;
  ScopedClassRegistration& operator=(const ScopedClassRegistration&) = delete;

  DWORD cookie() const noexcept { return cookie_; }
  explicit operator bool() const noexcept { return cookie_ != 0; }
  void reset() noexcept {
    if (cookie_ != 0) unregisterClass(cookie_);
    cookie_ = 0;
  }

 private:
  DWORD cookie_ = 0;
};

}  // namespace vl::com
