#include "mfc/afxdisp.h"

namespace {

IConnectionPoint* findConnectionPoint(LPUNKNOWN pUnkSrc, REFIID iid) {
  if (pUnkSrc == nullptr) return nullptr;
  IConnectionPointContainer* pContainer = nullptr;
  if (FAILED(pUnkSrc->QueryInterface(IID_IConnectionPointContainer, (void**)&pContainer)) || pContainer == nullptr)
    return nullptr;
  IConnectionPoint* pPoint = nullptr;
  if (FAILED(pContainer->FindConnectionPoint(iid, &pPoint))) pPoint = nullptr;
  pContainer->Release();
  return pPoint;
}

}  // namespace

BOOL AFXAPI AfxConnectionAdvise(LPUNKNOWN pUnkSrc, REFIID iid, LPUNKNOWN pUnkSink, BOOL bRefCount,
                                DWORD* pdwCookie) {
  if (pUnkSink == nullptr || pdwCookie == nullptr) return FALSE;
  IConnectionPoint* pPoint = findConnectionPoint(pUnkSrc, iid);
  if (pPoint == nullptr) return FALSE;
  const bool ok = SUCCEEDED(pPoint->Advise(pUnkSink, pdwCookie));
  // The source now holds a reference on the sink; without counting, give it back.
  if (ok && !bRefCount) pUnkSink->Release();
  pPoint->Release();
  return ok ? TRUE : FALSE;
}

BOOL AFXAPI AfxConnectionUnadvise(LPUNKNOWN pUnkSrc, REFIID iid, LPUNKNOWN pUnkSink, BOOL bRefCount, DWORD dwCookie) {
  if (pUnkSink == nullptr) return FALSE;
  IConnectionPoint* pPoint = findConnectionPoint(pUnkSrc, iid);
  if (pPoint == nullptr) return FALSE;
  // Unadvise releases the reference it took at Advise; without counting, that one was given
  // back already, so lend one for the release.
  if (!bRefCount) pUnkSink->AddRef();
  const bool ok = SUCCEEDED(pPoint->Unadvise(dwCookie));
  if (!ok && !bRefCount) pUnkSink->Release();
  pPoint->Release();
  return ok ? TRUE : FALSE;
}
