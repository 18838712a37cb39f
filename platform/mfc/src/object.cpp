/*
 * Gives CObject its run-time class information, lookup of classes by name and checked allocation.
 * Registered classes form a linked list that FromName walks, while IsDerivedFrom follows a
 * separate chain of base-class pointers. Both forms of operator new go through one function, which
 * throws a memory exception instead of returning null.
 */
#include <cstring>
#include <new>

#include "mfc/afx.h"

// The constant initialiser takes effect before any constructor runs, so static registrars in
// different source files can add to the list in any order.
static CRuntimeClass* g_firstClass = nullptr;
static vl::mfc::AllocationFault g_allocationFault = nullptr;

void* vl::mfc::allocateObject(size_t nSize) {
  // The hook, when set, sees the requested size before memory is asked for; a true result takes
  // the same path as running out of memory.
  if (g_allocationFault != nullptr && g_allocationFault(nSize)) AfxThrowMemoryException();
  // A request for 0 bytes becomes 1. The nothrow form reports failure as null, so callers see the
  // class library's exception and not std::bad_alloc.
  void* p = ::operator new(nSize == 0 ? 1 : nSize, std::nothrow);
  if (p == nullptr) AfxThrowMemoryException();
  return p;
}

vl::mfc::AllocationFault vl::mfc::setAllocationFaultForTesting(AllocationFault fault) {
  const AllocationFault previous = g_allocationFault;
  g_allocationFault = fault;
  return previous;
}

void* CObject::operator new(size_t nSize) { return vl::mfc::allocateObject(nSize); }
void* CObject::operator new[](size_t nSize) { return vl::mfc::allocateObject(nSize); }
void CObject::operator delete(void* p) noexcept { ::operator delete(p); }
void CObject::operator delete[](void* p) noexcept { ::operator delete(p); }

CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr, nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }

CObject* CRuntimeClass::CreateObject() { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

// The walk starts at the class itself, so a class counts as derived from itself.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
  for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
    if (c == pBaseClass) return TRUE;
  return FALSE;
}

CRuntimeClass* CRuntimeClass::FromName(LPCSTR lpszClassName) {
  if (lpszClassName == nullptr) return nullptr;
  if (std::strcmp(lpszClassName, "CObject") == 0) return &CObject::classCObject;
  for (CRuntimeClass* c = g_firstClass; c != nullptr; c = c->m_pNextClass)
    if (std::strcmp(c->m_lpszClassName, lpszClassName) == 0) return c;
  return nullptr;
}

namespace vl::mfc {
ClassRegistrar::ClassRegistrar(CRuntimeClass* pClass) {
  // New classes go to the front, so of two with the same name the one registered last is found.
  pClass->m_pNextClass = g_firstClass;
  g_firstClass = pClass;
}
}  // namespace vl::mfc
