#include <cstring>

#include "mfc/afx.h"

static CRuntimeClass* g_firstClass = nullptr;

CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr, nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }

CObject* CRuntimeClass::CreateObject() { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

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
  pClass->m_pNextClass = g_firstClass;
  g_firstClass = pClass;
}
}  // namespace vl::mfc
