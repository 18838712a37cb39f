// Helpers for the platform's own COM objects: a counted interface pointer and a base class that
// gives an object reference counting and QueryInterface with a stable identity.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

#include "com/unknwn.h"

namespace vl::com {

// Holds one counted reference. Constructing from a raw pointer adds a reference; adopt() takes
// over one the caller already owns.
template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  explicit ComPtr(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) noexcept : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  ComPtr(const ComPtr<U>& other) noexcept : ComPtr(static_cast<T*>(other.get())) {}
  ~ComPtr() { reset(); }

  ComPtr& operator=(const ComPtr& other) noexcept {
    ComPtr(other).swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  static ComPtr adopt(T* p) noexcept {
    ComPtr r;
    r.p_ = p;
    return r;
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Gives up the reference to the caller.
  [[nodiscard]] T* detach() noexcept { return std::exchange(p_, nullptr); }
  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  void swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

  // For out-parameters: releases what is held and returns the slot.
  T** put() noexcept {
    reset();
    return &p_;
  }
  void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

  // QueryInterface for U; an empty pointer when there is none.
  template <ComInterface U>
  ComPtr<U> as() const noexcept {
    ComPtr<U> r;
    if (p_) p_->QueryInterface(InterfaceTraits<U>::iid(), r.putVoid());
    return r;
  }

 private:
  T* p_ = nullptr;
};

template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) noexcept {
  return a.get() == b.get();
}
template <class T>
bool operator==(const ComPtr<T>& a, std::nullptr_t) noexcept {
  return a.get() == nullptr;
}

namespace detail {

template <class I, class Self>
void* findInterface(Self* self, REFIID riid) noexcept {
  using Traits = InterfaceTraits<I>;
  I* p = static_cast<I*>(self);
  if constexpr (Traits::kHasIid) {
    if (IsEqualIID(riid, Traits::iid())) return p;
  }
  if constexpr (!std::is_void_v<typename Traits::Base>) {
    return findInterface<typename Traits::Base>(p, riid);
  } else {
    return nullptr;
  }
}

template <class First, class...>
struct FirstOf {
  using Type = First;
};

}  // namespace detail

// Base for a heap-allocated object implementing Interfaces (interfaces, or mixins such as
// ConnectionPointContainer). The count starts at 1, owned by whoever called new; the last
// Release deletes the object. QueryInterface answers every interface of the list and the
// interfaces they derive from, the first match in list order; IUnknown is always the same
// pointer (through the first interface). Override findInterface to answer further IIDs.
template <class... Interfaces>
class ComObject : public Interfaces... {
  static_assert(sizeof...(Interfaces) > 0);
  using Primary = typename detail::FirstOf<Interfaces...>::Type;

 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    void* p = findInterface(riid);
    if (p == nullptr) return E_NOINTERFACE;
    AddRef();
    *ppvObject = p;
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  STDMETHOD_(ULONG, Release)() override {
    ULONG n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
  }

  // The object's identity, without a reference.
  IUnknown* identity() noexcept { return static_cast<IUnknown*>(static_cast<Primary*>(this)); }
  ULONG refCountForTesting() const noexcept { return refs_.load(); }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

  // The interface pointer for riid without a reference, or nullptr.
  virtual void* findInterface(REFIID riid) {
    if (IsEqualIID(riid, IID_IUnknown)) return identity();
    void* p = nullptr;
    ((p = p ? p : detail::findInterface<Interfaces>(this, riid)), ...);
    return p;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// new T(args...) under a ComPtr that owns its first reference.
template <class T, class... Args>
ComPtr<T> makeObject(Args&&... args) {
  return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace vl::com
