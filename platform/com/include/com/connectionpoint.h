// A connection point for one event dispinterface, and the container side of it, for servers
// that raise events to subscribed sinks.
#pragma once

#include <vector>

#include "com/comobject.h"
#include "com/ocidl.h"
#include "com/oleauto.h"

namespace vl::com {

// Embedded as a member of the object that offers it (the container): the point's lifetime is
// the container's, so AddRef and Release go to the container, while QueryInterface answers
// the point's own IUnknown and IConnectionPoint.
//
// Advise queries the sink for the event IID and, failing that, for IDispatch (a dispinterface
// is an IDispatch by another IID), and keeps that reference until Unadvise or the point's end.
// Cookies count from 1 and are never reused while the point lives.
class ConnectionPoint final : public IConnectionPoint {
 public:
  // container is not counted here (it owns this point).
  ConnectionPoint(IConnectionPointContainer* container, REFIID eventIid);
  ~ConnectionPoint();
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;

  STDMETHOD(GetConnectionInterface)(IID* pIID) override;
  STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) override;
  STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  STDMETHOD(Unadvise)(DWORD dwCookie) override;
  STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) override;

  // Calls Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params) on each sink
  // connected when the raise begins, in the order they connected, skipping any that has been
  // unadvised before its turn. Sinks may advise and unadvise (themselves or others) meanwhile;
  // the container stays alive until the raise ends. params NULL passes no arguments. Returns
  // S_OK, or the first failure a sink returned (later sinks are still called).
  HRESULT raise(DISPID dispid, DISPPARAMS* params = nullptr);

  const IID& eventIid() const noexcept { return iid_; }
  size_t connectionCount() const noexcept { return sinks_.size(); }
  bool isConnected(DWORD cookie) const noexcept;
  // Drops every connection (releasing the sinks), as when the server goes away.
  void unadviseAll();

 private:
  struct Sink {
    DWORD cookie;
    IDispatch* dispatch;  // counted
  };

  IConnectionPointContainer* container_;
  IID iid_;
  std::vector<Sink> sinks_;
  DWORD nextCookie_ = 1;
};

// Implements IConnectionPointContainer for the object that derives from it (list it in
// ComObject<...> like an interface). The object registers its ConnectionPoint members with
// addConnectionPoint, typically in its constructor.
class ConnectionPointContainer : public IConnectionPointContainer {
 public:
  // E_POINTER for a NULL ppCP; CONNECT_E_NOCONNECTION for an event IID not offered here.
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override;
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) override;

 protected:
  ConnectionPointContainer() = default;
  ~ConnectionPointContainer() = default;
  // point is a member of the deriving object; it is not counted or owned here.
  void addConnectionPoint(ConnectionPoint* point) { points_.push_back(point); }

 private:
  std::vector<ConnectionPoint*> points_;
};

}  // namespace vl::com

VELLOC_COM_MIXIN(vl::com::ConnectionPointContainer, IConnectionPointContainer);
