// IUnknown and IClassFactory, the method-declaration macros, and the trait that ties an
// interface to its IID for the platform's own helpers (ComObject, ComPtr).
#pragma once

#include <type_traits>

#include "base/guiddef.h"
#include "base/winerror.h"
#include "base/wintypes.h"

#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0

typedef LONG SCODE;

// COM interfaces have no virtual destructor: objects end through Release, never through delete
// on an interface pointer.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IUnknown {
  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) PURE;
  STDMETHOD_(ULONG, AddRef)() PURE;
  STDMETHOD_(ULONG, Release)() PURE;
};
typedef IUnknown* LPUNKNOWN;

struct IClassFactory : IUnknown {
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) PURE;
  STDMETHOD(LockServer)(BOOL fLock) PURE;
};
typedef IClassFactory* LPCLASSFACTORY;

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace vl::com {

// InterfaceTraits<I>: kHasIid and iid() name the IID that I answers to; Base is the interface
// I derives from (void for IUnknown). A helper class that implements an interface for its
// deriving object (a "mixin") has no IID of its own and names the interface as its Base.
template <class I>
struct InterfaceTraits;

template <class I>
concept ComInterface = requires { typename InterfaceTraits<I>::Base; };

}  // namespace vl::com

#define VELLOC_COM_INTERFACE(Interface, BaseInterface, Iid)        \
  template <>                                                      \
  struct vl::com::InterfaceTraits<Interface> {                     \
    using Base = BaseInterface;                                    \
    static constexpr bool kHasIid = true;                          \
    static const IID& iid() noexcept { return Iid; }               \
  }

#define VELLOC_COM_MIXIN(Mixin, Interface)    \
  template <>                                 \
  struct vl::com::InterfaceTraits<Mixin> {    \
    using Base = Interface;                   \
    static constexpr bool kHasIid = false;    \
  }

VELLOC_COM_INTERFACE(IUnknown, void, IID_IUnknown);
VELLOC_COM_INTERFACE(IClassFactory, IUnknown, IID_IClassFactory);
