#include <new>

#include "mfc/afxdisp.h"

// CCmdTarget's own IDispatch. Its references are the object's references: the interface has no
// life apart from the object.
struct CCmdTarget::XDispatch final : IDispatch {
  explicit XDispatch(CCmdTarget* owner) : owner_(owner) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *ppv = static_cast<IDispatch*>(this);
      owner_->ExternalAddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return owner_->ExternalAddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return owner_->ExternalRelease(); }
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
    if (pctinfo == nullptr) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    return owner_->GetIDsOfNamesDispatch(rgszNames, cNames, rgDispId);
  }
  STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                      EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
    return owner_->InvokeDispatch(dispid, riid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
  }

  CCmdTarget* owner_;
};

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

CCmdTarget::CCmdTarget() : m_dwRef(1), m_xDispatch(nullptr) {}

CCmdTarget::~CCmdTarget() { delete m_xDispatch; }

const AFX_MSGMAP* PASCAL CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_DISPMAP* PASCAL CCmdTarget::GetThisDispatchMap() {
  static const AFX_DISPMAP_ENTRY entries[] = {{nullptr, 0, nullptr, VT_EMPTY, nullptr}};
  static const AFX_DISPMAP map = {nullptr, &entries[0]};
  return &map;
}
const AFX_DISPMAP* CCmdTarget::GetDispatchMap() const { return GetThisDispatchMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const {
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn != nullptr; ++e) {
      if (e->nMessage != nMessage) continue;
      if (nMessage == WM_COMMAND || nMessage == WM_REFLECT_BASE + WM_COMMAND) {
        if (e->nCode != nCode) continue;
        if (nMessage == WM_COMMAND && (nID < e->nID || nID > e->nLastID)) continue;
      }
      return e;
    }
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
  const AFX_MSGMAP_ENTRY* e = FindMessageEntry(WM_COMMAND, (UINT)nCode, nID);
  if (e == nullptr) return FALSE;
  e->pfn(this, MAKEWPARAM(nID, nCode), 0);
  return TRUE;
}

void CCmdTarget::EnableAutomation() {
  if (m_xDispatch == nullptr) m_xDispatch = new (vl::mfc::allocateObject(sizeof(XDispatch))) XDispatch(this);
}

LPDISPATCH CCmdTarget::GetIDispatch(BOOL bAddRef) {
  if (m_xDispatch == nullptr) return nullptr;
  if (bAddRef) ExternalAddRef();
  return m_xDispatch;
}

CCmdTarget* CCmdTarget::FromIDispatch(LPDISPATCH lpDispatch) {
  auto* x = dynamic_cast<XDispatch*>(lpDispatch);
  return x ? x->owner_ : nullptr;
}

DWORD CCmdTarget::InternalAddRef() { return (DWORD)++m_dwRef; }

DWORD CCmdTarget::InternalRelease() {
  if (m_dwRef == 0) return 0;
  const LONG left = --m_dwRef;
  if (left == 0) OnFinalRelease();
  return (DWORD)left;
}

DWORD CCmdTarget::ExternalAddRef() { return InternalAddRef(); }
DWORD CCmdTarget::ExternalRelease() { return InternalRelease(); }

void CCmdTarget::OnFinalRelease() { delete this; }

HRESULT CCmdTarget::GetIDsOfNamesDispatch(LPOLESTR* rgszNames, UINT cNames, DISPID* rgDispId) {
  if (rgszNames == nullptr || rgDispId == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < cNames; ++i) {
    rgDispId[i] = DISPID_UNKNOWN;
    if (i > 0 || rgszNames[i] == nullptr) {
      hr = DISP_E_UNKNOWNNAME;
      continue;
    }
    const CString name(rgszNames[i]);
    bool found = false;
    for (const AFX_DISPMAP* map = GetDispatchMap(); map != nullptr && !found;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
      for (const AFX_DISPMAP_ENTRY* e = map->lpEntries; e->pfn != nullptr; ++e)
        if (e->lpszName != nullptr && name.CompareNoCase(e->lpszName) == 0) {
          rgDispId[i] = e->lDispID;
          found = true;
          break;
        }
    if (!found) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

namespace {

// Whether an argument carries exactly the type the parameter string asks for. Only a
// by-value VARIANT parameter takes any type.
bool argumentFits(BYTE code, const VARIANT& v) {
  const bool byRef = (code & VT_MFCBYREF) != 0;
  const VARTYPE base = code & ~VT_MFCBYREF;
  if (!byRef && base == VT_VARIANT) return true;
  const VARTYPE want = byRef ? (VARTYPE)(VT_BYREF | base) : base;
  if (v.vt != want) return false;
  // A by-reference argument must refer to something.
  return !byRef || v.byref != nullptr;
}

}  // namespace

HRESULT CCmdTarget::InvokeDispatch(DISPID dispid, REFIID riid, WORD wFlags, DISPPARAMS* pDispParams,
                                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (pDispParams == nullptr) return E_INVALIDARG;

  const AFX_DISPMAP_ENTRY* entry = nullptr;
  for (const AFX_DISPMAP* map = GetDispatchMap(); map != nullptr && entry == nullptr;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
    for (const AFX_DISPMAP_ENTRY* e = map->lpEntries; e->pfn != nullptr; ++e)
      if (e->lDispID == dispid) {
        entry = e;
        break;
      }
  if (entry == nullptr || (wFlags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
  if (pDispParams->cNamedArgs != 0) return DISP_E_NONAMEDARGS;

  const UINT nParams = (UINT)std::strlen(reinterpret_cast<const char*>(entry->pbParams));
  if (pDispParams->cArgs != nParams) return DISP_E_BADPARAMCOUNT;
  if (nParams > 0 && pDispParams->rgvarg == nullptr) return E_INVALIDARG;
  if (nParams > 16) return DISP_E_BADPARAMCOUNT;

  // rgvarg holds the arguments last first.
  VARIANT* args[16] = {};
  for (UINT i = 0; i < nParams; ++i) {
    const UINT slot = nParams - 1 - i;
    VARIANT* v = &pDispParams->rgvarg[slot];
    if (!argumentFits(entry->pbParams[i], *v)) {
      if (puArgErr) *puArgErr = slot;
      return DISP_E_TYPEMISMATCH;
    }
    args[i] = v;
  }

  if (pVarResult) VariantInit(pVarResult);
  try {
    return entry->pfn(this, args);
  } catch (CException* e) {
    if (pExcepInfo) {
      *pExcepInfo = EXCEPINFO{};
      pExcepInfo->scode = E_FAIL;
    }
    e->Delete();
    return DISP_E_EXCEPTION;
  }
}
