// SAFEARRAY. A descriptor made here sits behind a 16-byte prefix that records its element
// type; the data is a separate block. Element ownership follows the FADF_ kind flags, so
// descriptors built by hand (FADF_AUTO/STATIC/EMBEDDED) are handled the same way.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "com/oleauto.h"
#include "vartypes.h"

namespace {

using vl::com::detail::valueSize;

// Kept in front of the descriptor because SAFEARRAY itself has no field for the element type.
struct Prefix {
  VARTYPE vt;
};
constexpr size_t kPrefixSize = 16;
static_assert(sizeof(Prefix) <= kPrefixSize);

// With any of these flags set, SafeArrayDestroy still releases the elements but frees neither the
// data block nor the descriptor.
constexpr USHORT kNotOwnedMemory = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;
constexpr USHORT kKindFlags = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT;
constexpr ULONG kMaxLocks = 0xFFFF;
constexpr size_t kMaxDataBytes = size_t{1} << 31;

// Valid only when madeHere() is true; for another descriptor the address lies before memory this
// code allocated.
Prefix* prefixOf(SAFEARRAY* psa) {
  return reinterpret_cast<Prefix*>(reinterpret_cast<unsigned char*>(psa) - kPrefixSize);
}

// Decided from the flags alone. Both reading the prefix and freeing the descriptor depend on this
// answer, so allocDescriptor and SafeArrayCopy must set FADF_HAVEVARTYPE.
bool madeHere(const SAFEARRAY* psa) {
  return (psa->fFeatures & FADF_HAVEVARTYPE) && !(psa->fFeatures & kNotOwnedMemory);
}

// Dimension nDim (from 1) lives at rgsabound[cDims - nDim].
SAFEARRAYBOUND& boundOf(SAFEARRAY* psa, UINT nDim) {
  // With cDims 3, dimension 1 is at index 2 and dimension 3 at index 0. Callers check that nDim is
  // between 1 and cDims, as 0 would index past the end.
  SAFEARRAYBOUND* bounds = psa->rgsabound;
  return bounds[psa->cDims - nDim];
}

USHORT kindFlags(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR:
      return FADF_BSTR;
    case VT_UNKNOWN:
      return FADF_UNKNOWN;
    case VT_DISPATCH:
      return FADF_DISPATCH;
    case VT_VARIANT:
      return FADF_VARIANT;
    default:
      return 0;
  }
}

// Number of elements, or false when it does not fit in memory.
bool elementCount(const SAFEARRAY* psa, size_t* count) {
  size_t n = 1;
  const SAFEARRAYBOUND* bounds = psa->rgsabound;
  for (USHORT i = 0; i < psa->cDims; ++i) {
    const size_t c = bounds[i].cElements;
    // Dividing before multiplying keeps n from overflowing. For 65536 by 65536, the second pass
    // compares 65536 with 2^31 / 65536 = 32768 and refuses.
    if (c != 0 && n > kMaxDataBytes / c) return false;
    n *= c;
  }
  // The limit is on bytes, not elements: 8-byte elements allow at most 268435456 of them.
  if (psa->cbElements != 0 && n > kMaxDataBytes / psa->cbElements) return false;
  *count = n;
  return true;
}

SAFEARRAY* allocDescriptor(UINT cDims, VARTYPE vt) {
  const size_t size = kPrefixSize + offsetof(SAFEARRAY, rgsabound) + size_t{cDims} * sizeof(SAFEARRAYBOUND);
  // Zeroed memory gives a lock count of 0 and a null pvData, so a fresh descriptor is unlocked and
  // has no data until allocData runs.
  auto* block = static_cast<unsigned char*>(std::calloc(1, size));
  if (block == nullptr) return nullptr;
  reinterpret_cast<Prefix*>(block)->vt = vt;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefixSize);
  psa->cDims = static_cast<USHORT>(cDims);
  psa->fFeatures = FADF_HAVEVARTYPE;
  return psa;
}

// The block starts at the prefix, so that address, not psa, is the one to free.
void freeDescriptor(SAFEARRAY* psa) { std::free(prefixOf(psa)); }

// Releases what the elements own, leaving them zeroed.
void releaseElements(SAFEARRAY* psa, size_t count) {
  if (psa->pvData == nullptr) return;
  const USHORT kind = psa->fFeatures & kKindFlags;
  if (kind & FADF_BSTR) {
    auto* p = static_cast<BSTR*>(psa->pvData);
    // Each slot is emptied as its string is taken, so a second pass over the same array frees
    // nothing twice.
    for (size_t i = 0; i < count; ++i) SysFreeString(std::exchange(p[i], nullptr));
  } else if (kind & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* p = static_cast<IUnknown**>(psa->pvData);
    for (size_t i = 0; i < count; ++i) {
      // The slot is nulled before Release, so code that runs during Release no longer finds the
      // pointer in the array.
      if (IUnknown* u = std::exchange(p[i], nullptr)) u->Release();
    }
  } else if (kind & FADF_VARIANT) {
    auto* p = static_cast<VARIANT*>(psa->pvData);
    for (size_t i = 0; i < count; ++i) {
      // VariantClear leaves the element as it was when it fails, for example on an unsupported
      // type, so the zeroing is done here instead.
      if (FAILED(VariantClear(&p[i]))) VariantInit(&p[i]);
    }
  }
}

HRESULT allocData(SAFEARRAY* psa) {
  size_t count;
  if (!elementCount(psa, &count)) return E_OUTOFMEMORY;
  const size_t bytes = count * psa->cbElements;
  // One byte is allocated for an empty array so that a null pvData still means failure. The zero
  // fill makes each element a null string, a null pointer, VT_EMPTY or 0, which releaseElements
  // can handle at once.
  psa->pvData = std::calloc(bytes == 0 ? 1 : bytes, 1);
  return psa->pvData ? S_OK : E_OUTOFMEMORY;
}

// The address of the element at rgIndices (rgIndices[0] in dimension 1).
HRESULT elementAt(SAFEARRAY* psa, const LONG* rgIndices, void** out) {
  if (psa == nullptr || rgIndices == nullptr || psa->cDims == 0) return E_INVALIDARG;
  size_t count;
  // The count itself is unused; the check bounds the products formed below.
  if (!elementCount(psa, &count)) return E_INVALIDARG;
  size_t offset = 0;
  // Dimension 1 varies fastest. With 3 elements from 0 in dimension 1 and 4 from 1 in dimension 2,
  // indices {2, 3} give 2 * 1 + 2 * 3 = element 8.
  size_t stride = 1;
  for (UINT d = 1; d <= psa->cDims; ++d) {
    const SAFEARRAYBOUND& b = boundOf(psa, d);
    // The wider type keeps the subtraction from overflowing, as with index 2147483647 and lower
    // bound -1.
    const long long rel = static_cast<long long>(rgIndices[d - 1]) - b.lLbound;
    if (rel < 0 || rel >= static_cast<long long>(b.cElements)) return DISP_E_BADINDEX;
    offset += static_cast<size_t>(rel) * stride;
    stride *= b.cElements;
  }
  if (psa->pvData == nullptr) return E_UNEXPECTED;
  *out = static_cast<unsigned char*>(psa->pvData) + offset * psa->cbElements;
  return S_OK;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  const ULONG elementSize = valueSize(vt);
  // A size of 0 marks a type that cannot be an element, such as VT_EMPTY. The cDims limit exists
  // because the descriptor stores it in a USHORT.
  if (elementSize == 0 || cDims == 0 || cDims > 0xFFFF || rgsabound == nullptr) return nullptr;
  SAFEARRAY* psa = allocDescriptor(cDims, vt);
  if (psa == nullptr) return nullptr;
  psa->fFeatures |= kindFlags(vt);
  psa->cbElements = elementSize;
  // The caller lists dimension 1 first, while the descriptor stores it last.
  for (UINT d = 1; d <= cDims; ++d) boundOf(psa, d) = rgsabound[d - 1];
  if (FAILED(allocData(psa))) {
    freeDescriptor(psa);
    return nullptr;
  }
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

// A null array counts as destroyed. A locked one is refused before anything is released, so it
// stays fully usable.
HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  if (psa->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  size_t count = 0;
  // Elements go first, while pvData and the bounds are still there to walk. This also runs for
  // memory the array does not own.
  if (psa->cDims != 0 && elementCount(psa, &count)) releaseElements(psa, count);
  if (!(psa->fFeatures & kNotOwnedMemory)) {
    std::free(psa->pvData);
    psa->pvData = nullptr;
    // An owned array without FADF_HAVEVARTYPE loses its data here, but its descriptor stays with
    // whoever made it.
    if (madeHere(psa)) freeDescriptor(psa);
  }
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  // Stops at the largest value a 16-bit count can hold, so the count cannot wrap to 0 and make a
  // locked array look free.
  if (psa->cLocks >= kMaxLocks) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

// Success leaves the array locked, and SafeArrayDestroy refuses it until SafeArrayUnaccessData is
// called. On failure no lock is held.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cDims; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cbElements; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = boundOf(psa, nDim).lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  // With lower bound 5 and 3 elements the result is 7; with lower bound 0 and no elements it is
  // -1.
  const SAFEARRAYBOUND& b = boundOf(psa, nDim);
  // An empty dimension has its upper bound one below its lower bound; wraps as a LONG would.
  *plUbound = static_cast<LONG>(static_cast<std::uint32_t>(b.lLbound) + b.cElements - 1u);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
  if (madeHere(psa)) {
    *pvt = prefixOf(psa)->vt;
    // VT_EMPTY is what SafeArrayCopy records for a source of unknown type, so the copy gives the
    // same error as its source.
    return *pvt == VT_EMPTY ? E_INVALIDARG : S_OK;
  }
  // Without a prefix only the kind flags tell the type, and exactly one must be set; plain values
  // end in the default case.
  switch (psa->fFeatures & kKindFlags) {
    case FADF_BSTR:
      *pvt = VT_BSTR;
      return S_OK;
    case FADF_UNKNOWN:
      *pvt = VT_UNKNOWN;
      return S_OK;
    case FADF_DISPATCH:
      *pvt = VT_DISPATCH;
      return S_OK;
    case FADF_VARIANT:
      *pvt = VT_VARIANT;
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  if (ppvData == nullptr) return E_INVALIDARG;
  return elementAt(psa, rgIndices, ppvData);
}

// For strings and interfaces pv is the BSTR or pointer itself; for other kinds it is the address
// of the value. SafeArrayGetElement differs: its pv is the address of a variable for each kind.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  void* slot;
  HRESULT hr = elementAt(psa, rgIndices, &slot);
  if (FAILED(hr)) return hr;
  const USHORT kind = psa->fFeatures & kKindFlags;
  if (kind & FADF_BSTR) {
    BSTR src = static_cast<BSTR>(pv);
    BSTR copy = nullptr;
    if (src != nullptr) {
      // Copying by byte length keeps embedded nulls and odd lengths. The copy is made before the
      // old string is freed, so running out of memory leaves the element unchanged, and pv may
      // even be the string already in the slot.
      copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src), SysStringByteLen(src));
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    SysFreeString(*static_cast<BSTR*>(slot));
    *static_cast<BSTR*>(slot) = copy;
    return S_OK;
  }
  if (kind & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* src = static_cast<IUnknown*>(pv);
    // AddRef comes before the old pointer's Release, so storing the same object again cannot drop
    // its last reference.
    if (src != nullptr) src->AddRef();
    IUnknown* old = std::exchange(*static_cast<IUnknown**>(slot), src);
    if (old != nullptr) old->Release();
    return S_OK;
  }
  if (pv == nullptr) return E_INVALIDARG;
  if (kind & FADF_VARIANT) return VariantCopy(static_cast<VARIANT*>(slot), static_cast<VARIANT*>(pv));
  // memmove allows pv to point into this array's own data.
  std::memmove(slot, pv, psa->cbElements);
  return S_OK;
}

// The caller receives its own copy or reference and must release it. Whatever pv held before is
// overwritten without being released.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (pv == nullptr) return E_INVALIDARG;
  void* slot;
  HRESULT hr = elementAt(psa, rgIndices, &slot);
  if (FAILED(hr)) return hr;
  const USHORT kind = psa->fFeatures & kKindFlags;
  if (kind & FADF_BSTR) {
    BSTR src = *static_cast<BSTR*>(slot);
    BSTR copy = nullptr;
    if (src != nullptr) {
      copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src), SysStringByteLen(src));
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    *static_cast<BSTR*>(pv) = copy;
    return S_OK;
  }
  if (kind & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* src = *static_cast<IUnknown**>(slot);
    if (src != nullptr) src->AddRef();
    *static_cast<IUnknown**>(pv) = src;
    return S_OK;
  }
  if (kind & FADF_VARIANT) {
    // VariantCopy clears its destination first, so uninitialised storage has to be made VT_EMPTY
    // before the call.
    VariantInit(static_cast<VARIANT*>(pv));
    return VariantCopy(static_cast<VARIANT*>(pv), static_cast<VARIANT*>(slot));
  }
  std::memcpy(pv, slot, psa->cbElements);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  *ppsaOut = nullptr;
  // Copying no array succeeds and yields no array.
  if (psa == nullptr) return S_OK;
  if (psa->cDims == 0) return E_INVALIDARG;
  size_t count;
  if (!elementCount(psa, &count)) return E_OUTOFMEMORY;
  if (count != 0 && psa->pvData == nullptr) return E_INVALIDARG;

  // A hand-built array of plain values has no known type; the copy records VT_EMPTY.
  VARTYPE vt = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(psa, &vt))) vt = VT_EMPTY;
  SAFEARRAY* copy = allocDescriptor(psa->cDims, vt);
  if (copy == nullptr) return E_OUTOFMEMORY;
  // Only the kind flags carry over. Dropping FADF_AUTO, FADF_STATIC and FADF_EMBEDDED makes the
  // copy own its memory, so SafeArrayDestroy frees all of it even when the source was built by
  // hand.
  copy->fFeatures = static_cast<USHORT>((psa->fFeatures & kKindFlags) | FADF_HAVEVARTYPE);
  copy->cbElements = psa->cbElements;
  // Both sides use the stored order, so the bounds are not reversed here as they are in
  // SafeArrayCreate.
  std::memcpy(copy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
  if (FAILED(allocData(copy))) {
    freeDescriptor(copy);
    return E_OUTOFMEMORY;
  }

  const USHORT kind = psa->fFeatures & kKindFlags;
  HRESULT hr = S_OK;
  if (kind & FADF_BSTR) {
    auto* from = static_cast<BSTR*>(psa->pvData);
    auto* to = static_cast<BSTR*>(copy->pvData);
    for (size_t i = 0; i < count && SUCCEEDED(hr); ++i) {
      if (from[i] == nullptr) continue;
      // A failure ends the loop with the remaining slots still null from allocData.
      to[i] = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(from[i]), SysStringByteLen(from[i]));
      if (to[i] == nullptr) hr = E_OUTOFMEMORY;
    }
  } else if (kind & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* from = static_cast<IUnknown**>(psa->pvData);
    auto* to = static_cast<IUnknown**>(copy->pvData);
    for (size_t i = 0; i < count; ++i) {
      to[i] = from[i];
      if (to[i] != nullptr) to[i]->AddRef();
    }
  } else if (kind & FADF_VARIANT) {
    auto* from = static_cast<VARIANT*>(psa->pvData);
    auto* to = static_cast<VARIANT*>(copy->pvData);
    for (size_t i = 0; i < count && SUCCEEDED(hr); ++i) hr = VariantCopy(&to[i], &from[i]);
  } else if (count != 0) {
    std::memcpy(copy->pvData, psa->pvData, count * psa->cbElements);
  }
  if (FAILED(hr)) {
    // Safe on a half-filled copy, because slots not reached are still zero and release nothing.
    SafeArrayDestroy(copy);
    return hr;
  }
  *ppsaOut = copy;
  return S_OK;
}
