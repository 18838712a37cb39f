// The class library's foundation: CObject and run-time class information, the simple value
// types (CRect, CPoint, CSize), and the strings and exceptions of the base layer.
#pragma once

#include "base/cstring.h"
#include "base/exceptions.h"
#include "base/guiddef.h"
#include "base/winerror.h"
#include "base/wintypes.h"

#define afx_msg
// The class library's calling convention for its global functions.
#ifdef _WIN32
#define AFXAPI __stdcall
#else
#define AFXAPI
#endif
#ifndef NULL
#define NULL 0
#endif

class CObject;

struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;
  CObject* (*m_pfnCreateObject)();
  CRuntimeClass* m_pBaseClass;

  // A new object of this class, or NULL when the class has no creation by name.
  CObject* CreateObject();
  BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
  static CRuntimeClass* FromName(LPCSTR lpszClassName);

  CRuntimeClass* m_pNextClass;  // all classes with run-time information, for FromName
};

class CObject {
 public:
  virtual CRuntimeClass* GetRuntimeClass() const;
  virtual ~CObject() = default;
  BOOL IsKindOf(const CRuntimeClass* pClass) const;

  // The class library's objects raise CMemoryException when memory runs out, where the
  // standard library's allocation (which Qt and the rest of the process keep) throws
  // std::bad_alloc. Storage comes from and goes back to the global allocator.
  static void* operator new(size_t nSize);
  static void* operator new[](size_t nSize);
  static void* operator new(size_t, void* p) noexcept { return p; }
  static void operator delete(void* p) noexcept;
  static void operator delete[](void* p) noexcept;
  static void operator delete(void*, void*) noexcept {}

  static CRuntimeClass classCObject;

 protected:
  CObject() = default;
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)      \
 public:                                 \
  static CRuntimeClass class##class_name; \
  CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

namespace vl::mfc {
// Links a class into the list that CRuntimeClass::FromName searches.
struct ClassRegistrar {
  explicit ClassRegistrar(CRuntimeClass* pClass);
};

// The allocation behind CObject's operator new, for the class library's other heap objects:
// nSize bytes (at least one) for ::operator delete, or CMemoryException when memory runs out.
void* allocateObject(size_t nSize);

// Test hook: asked before each allocation of allocateObject with its size; true fails that
// allocation as if memory had run out. Null (the default) fails none. Returns the hook it
// replaces.
using AllocationFault = bool (*)(size_t nSize);
AllocationFault setAllocationFaultForTesting(AllocationFault fault);
}  // namespace vl::mfc

#define VELLOC_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, pfnNew)                                  \
  CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class_name), 0xFFFF, pfnNew,           \
                                                 RUNTIME_CLASS(base_class_name), nullptr};                  \
  CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }                  \
  static const vl::mfc::ClassRegistrar _velloc_register_##class_name(RUNTIME_CLASS(class_name));

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  VELLOC_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                   \
  CObject* class_name::CreateObject() { return new class_name; }           \
  VELLOC_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, class_name::CreateObject)

class CSize : public SIZE {
 public:
  CSize() noexcept : SIZE{0, 0} {}
  CSize(int x, int y) noexcept : SIZE{x, y} {}
};

class CPoint : public POINT {
 public:
  CPoint() noexcept : POINT{0, 0} {}
  CPoint(int x, int y) noexcept : POINT{x, y} {}
  CPoint(POINT pt) noexcept : POINT(pt) {}
  // From a message's lParam: x in the low word, y in the high word, both signed.
  explicit CPoint(LPARAM lParam) noexcept
      : POINT{(short)LOWORD(lParam), (short)HIWORD(lParam)} {}
  bool operator==(const CPoint& o) const noexcept { return x == o.x && y == o.y; }
};

class CRect : public RECT {
 public:
  CRect() noexcept : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) noexcept : RECT{l, t, r, b} {}
  CRect(const RECT& rc) noexcept : RECT(rc) {}
  int Width() const noexcept { return right - left; }
  int Height() const noexcept { return bottom - top; }
  CSize Size() const noexcept { return CSize(Width(), Height()); }
  CPoint TopLeft() const noexcept { return CPoint(left, top); }
  BOOL IsRectEmpty() const noexcept { return right <= left || bottom <= top; }
  BOOL PtInRect(POINT pt) const noexcept { return pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom; }
  void SetRect(int l, int t, int r, int b) noexcept { left = l, top = t, right = r, bottom = b; }
  void DeflateRect(int x, int y) noexcept { left += x, top += y, right -= x, bottom -= y; }
  void InflateRect(int x, int y) noexcept { DeflateRect(-x, -y); }
  void OffsetRect(int x, int y) noexcept { left += x, right += x, top += y, bottom += y; }
  operator LPRECT() noexcept { return this; }
  operator LPCRECT() const noexcept { return this; }
  bool operator==(const RECT& o) const noexcept {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};
