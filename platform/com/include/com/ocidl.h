// Connection points: how a client subscribes a sink to an object's outgoing (event) interface.
#pragma once

#include "com/unknwn.h"

struct IConnectionPoint;
struct IConnectionPointContainer;

struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
};
typedef CONNECTDATA* LPCONNECTDATA;
typedef IConnectionPoint* LPCONNECTIONPOINT;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Next hands out counted references (CONNECTDATA::pUnk) that the caller releases.
struct IEnumConnections : IUnknown {
  STDMETHOD(Next)(ULONG cConnections, LPCONNECTDATA rgcd, ULONG* pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cConnections) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumConnections** ppEnum) PURE;
};

struct IConnectionPoint : IUnknown {
  STDMETHOD(GetConnectionInterface)(IID* pIID) PURE;
  STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) PURE;
  STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) PURE;
  STDMETHOD(Unadvise)(DWORD dwCookie) PURE;
  STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) PURE;
};

struct IEnumConnectionPoints : IUnknown {
  STDMETHOD(Next)(ULONG cConnections, LPCONNECTIONPOINT* ppCP, ULONG* pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cConnections) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumConnectionPoints** ppEnum) PURE;
};

struct IConnectionPointContainer : IUnknown {
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) PURE;
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) PURE;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

typedef IEnumConnections* LPENUMCONNECTIONS;
typedef IEnumConnectionPoints* LPENUMCONNECTIONPOINTS;
typedef IConnectionPointContainer* LPCONNECTIONPOINTCONTAINER;

VELLOC_COM_INTERFACE(IEnumConnections, IUnknown, IID_IEnumConnections);
VELLOC_COM_INTERFACE(IConnectionPoint, IUnknown, IID_IConnectionPoint);
VELLOC_COM_INTERFACE(IEnumConnectionPoints, IUnknown, IID_IEnumConnectionPoints);
VELLOC_COM_INTERFACE(IConnectionPointContainer, IUnknown, IID_IConnectionPointContainer);
