// Connection points for dispinterface events, and their enumerators.
#include "com/connectionpoint.h"

#include <algorithm>
#include <utility>

namespace vl::com {

namespace {

constexpr IID kNullIid{};

// Enumerators hand out snapshots taken when they were made; Next gives counted references.
template <class Interface, class Item>
class SnapshotEnum final : public ComObject<Interface> {
 public:
  SnapshotEnum(std::vector<Item> items, size_t position) : items_(std::move(items)), position_(position) {
    for (Item& item : items_) addRef(item);
  }
  ~SnapshotEnum() override {
    for (Item& item : items_) release(item);
  }

  STDMETHOD(Next)(ULONG celt, Item* rgelt, ULONG* pceltFetched) override {
    if (pceltFetched != nullptr) *pceltFetched = 0;
    if (rgelt == nullptr) return E_POINTER;
    if (pceltFetched == nullptr && celt != 1) return E_INVALIDARG;
    ULONG fetched = 0;
    while (fetched < celt && position_ < items_.size()) {
      rgelt[fetched] = items_[position_++];
      addRef(rgelt[fetched]);
      ++fetched;
    }
    if (pceltFetched != nullptr) *pceltFetched = fetched;
    return fetched == celt ? S_OK : S_FALSE;
  }
  STDMETHOD(Skip)(ULONG celt) override {
    const size_t left = items_.size() - position_;
    position_ += std::min<size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  STDMETHOD(Reset)() override {
    position_ = 0;
    return S_OK;
  }
  STDMETHOD(Clone)(Interface** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = new SnapshotEnum(items_, position_);
    return S_OK;
  }

 private:
  static void addRef(CONNECTDATA& cd) {
    if (cd.pUnk) cd.pUnk->AddRef();
  }
  static void release(CONNECTDATA& cd) {
    if (cd.pUnk) cd.pUnk->Release();
  }
  static void addRef(IConnectionPoint* cp) { cp->AddRef(); }
  static void release(IConnectionPoint* cp) { cp->Release(); }

  std::vector<Item> items_;
  size_t position_;
};

using ConnectionsEnum = SnapshotEnum<IEnumConnections, CONNECTDATA>;
using PointsEnum = SnapshotEnum<IEnumConnectionPoints, IConnectionPoint*>;

}  // namespace

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, REFIID eventIid)
    : container_(container), iid_(eventIid) {}

ConnectionPoint::~ConnectionPoint() { unadviseAll(); }

STDMETHODIMP ConnectionPoint::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IConnectionPoint)) return E_NOINTERFACE;
  *ppvObject = static_cast<IConnectionPoint*>(this);
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) ConnectionPoint::AddRef() { return container_->AddRef(); }

STDMETHODIMP_(ULONG) ConnectionPoint::Release() { return container_->Release(); }

STDMETHODIMP ConnectionPoint::GetConnectionInterface(IID* pIID) {
  if (pIID == nullptr) return E_POINTER;
  *pIID = iid_;
  return S_OK;
}

STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (ppCPC == nullptr) return E_POINTER;
  container_->AddRef();
  *ppCPC = container_;
  return S_OK;
}

STDMETHODIMP ConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  if (pdwCookie == nullptr) return E_POINTER;
  *pdwCookie = 0;
  if (pUnkSink == nullptr) return E_POINTER;
  if (nextCookie_ == 0) return CONNECT_E_ADVISELIMIT;  // every cookie has been handed out
  void* sink = nullptr;
  if (FAILED(pUnkSink->QueryInterface(iid_, &sink)) || sink == nullptr) {
    sink = nullptr;
    if (FAILED(pUnkSink->QueryInterface(IID_IDispatch, &sink)) || sink == nullptr) return CONNECT_E_CANNOTCONNECT;
  }
  // Either answer is an IDispatch: a dispinterface has IDispatch's layout.
  const DWORD cookie = nextCookie_++;
  sinks_.push_back({cookie, static_cast<IDispatch*>(sink)});
  *pdwCookie = cookie;
  return S_OK;
}

STDMETHODIMP ConnectionPoint::Unadvise(DWORD dwCookie) {
  auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const Sink& s) { return s.cookie == dwCookie; });
  if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
  IDispatch* sink = it->dispatch;
  sinks_.erase(it);
  // Released after the list is consistent: the sink's end may call back into this point.
  sink->Release();
  return S_OK;
}

STDMETHODIMP ConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  std::vector<CONNECTDATA> items;
  items.reserve(sinks_.size());
  for (const Sink& s : sinks_) items.push_back({s.dispatch, s.cookie});
  *ppEnum = new ConnectionsEnum(std::move(items), 0);
  return S_OK;
}

bool ConnectionPoint::isConnected(DWORD cookie) const noexcept {
  return std::any_of(sinks_.begin(), sinks_.end(), [&](const Sink& s) { return s.cookie == cookie; });
}

void ConnectionPoint::unadviseAll() {
  std::vector<Sink> sinks = std::move(sinks_);
  sinks_.clear();
  for (Sink& s : sinks) s.dispatch->Release();
}

HRESULT ConnectionPoint::raise(DISPID dispid, DISPPARAMS* params) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (params == nullptr) params = &none;
  // The container (and so this point) must outlive a sink that drops the last reference to it.
  ComPtr<IConnectionPointContainer> keepAlive(container_);
  std::vector<Sink> snapshot = sinks_;
  for (Sink& s : snapshot) s.dispatch->AddRef();
  HRESULT result = S_OK;
  for (Sink& s : snapshot) {
    if (!isConnected(s.cookie)) continue;
    HRESULT hr = s.dispatch->Invoke(dispid, kNullIid, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params, nullptr, nullptr,
                                    nullptr);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  for (Sink& s : snapshot) s.dispatch->Release();
  return result;
}

STDMETHODIMP ConnectionPointContainer::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (ppCP == nullptr) return E_POINTER;
  *ppCP = nullptr;
  for (ConnectionPoint* point : points_) {
    if (IsEqualIID(point->eventIid(), riid)) {
      point->AddRef();
      *ppCP = point;
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP ConnectionPointContainer::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  std::vector<IConnectionPoint*> items(points_.begin(), points_.end());
  *ppEnum = new PointsEnum(std::move(items), 0);
  return S_OK;
}

}  // namespace vl::com
