// OLE Automation: BSTR, VARIANT, SAFEARRAY, IDispatch and the argument block of Invoke.
#pragma once

#include "com/unknwn.h"

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef OLECHAR* BSTR;
typedef BSTR* LPBSTR;

typedef short VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

typedef unsigned short VARTYPE;
typedef double DATE;
struct CY {
  LONGLONG int64;
};
typedef LONG DISPID;
typedef DISPID MEMBERID;

#ifndef LOCALE_USER_DEFAULT
#define LOCALE_USER_DEFAULT ((LCID)0x0400)
#endif
#ifndef LOCALE_SYSTEM_DEFAULT
#define LOCALE_SYSTEM_DEFAULT ((LCID)0x0800)
#endif

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_RECORD = 36,
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  VT_ILLEGAL = 0xffff,
  VT_ILLEGALMASKED = 0x0fff,
  VT_TYPEMASK = 0x0fff,
};

struct IDispatch;

// ---- BSTR: a length-prefixed, NUL-terminated UTF-16 string owned by the receiver ----

// NULL gives NULL.
extern "C" BSTR SysAllocString(const OLECHAR* psz);
// ui characters from strIn; NULL strIn gives a zero-filled string of that length.
extern "C" BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
// len bytes from psz (not converted); NULL psz gives a zero-filled string of that length.
extern "C" BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
// Replaces *pbstr with a copy of psz; FALSE when out of memory or pbstr is NULL.
extern "C" INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
extern "C" void SysFreeString(BSTR bstrString);
// Characters (bytes / 2, rounded down) and bytes, without the terminator; NULL gives 0.
extern "C" UINT SysStringLen(BSTR pbstr);
extern "C" UINT SysStringByteLen(BSTR bstr);

// ---- SAFEARRAY ----

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};
typedef SAFEARRAYBOUND* LPSAFEARRAYBOUND;

// rgsabound holds cDims entries, the last dimension first: rgsabound[cDims - 1] is dimension 1.
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  SAFEARRAYBOUND rgsabound[1];
};
typedef SAFEARRAY* LPSAFEARRAY;

#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
#define FADF_HAVEIID 0x0040
#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800

// ---- VARIANT ----

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    LONGLONG* pllVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    CY* pcyVal;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    PVOID byref;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    CHAR* pcVal;
    USHORT* puiVal;
    ULONG* pulVal;
    ULONGLONG* pullVal;
    INT* pintVal;
    UINT* puintVal;
  };
};
typedef VARIANT VARIANTARG;
typedef VARIANT* LPVARIANT;
typedef VARIANT* LPVARIANTARG;

#define V_VT(X) ((X)->vt)
#define V_ISBYREF(X) (V_VT(X) & VT_BYREF)
#define V_ISARRAY(X) (V_VT(X) & VT_ARRAY)
#define V_I4(X) ((X)->lVal)
#define V_INT(X) ((X)->intVal)
#define V_BOOL(X) ((X)->boolVal)
#define V_BSTR(X) ((X)->bstrVal)
#define V_DISPATCH(X) ((X)->pdispVal)
#define V_UNKNOWN(X) ((X)->punkVal)
#define V_ARRAY(X) ((X)->parray)
#define V_BYREF(X) ((X)->byref)
#define V_VARIANTREF(X) ((X)->pvarVal)

// VariantChangeType flags.
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_LOCALBOOL 0x10

// ---- IDispatch and Invoke's arguments ----

#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)
#define DISPID_NEWENUM (-4)
#define DISPID_EVALUATE (-5)

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

// rgvarg holds the arguments last first; the named ones (rgdispidNamedArgs, cNamedArgs of them)
// come first in it. A property put passes its value as the one named argument DISPID_PROPERTYPUT.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};
typedef EXCEPINFO* LPEXCEPINFO;

// Type information is not provided by this platform: GetTypeInfo answers through this opaque type.
struct ITypeInfo;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
struct IDispatch : IUnknown {
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) PURE;
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) PURE;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                           DISPID* rgDispId) PURE;
  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                    DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                    UINT* puArgErr) PURE;
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
typedef IDispatch* LPDISPATCH;

VELLOC_COM_INTERFACE(IDispatch, IUnknown, IID_IDispatch);

// ---- VARIANT operations ----
//
// A VARIANT is valid when vt is VT_EMPTY, VT_NULL, one of the value types I1 UI1 I2 UI2 I4 UI4
// INT UINT I8 UI8 R4 R8 CY DATE BOOL ERROR BSTR DISPATCH UNKNOWN, VT_ARRAY with one of those,
// or VT_BYREF with one of those, VT_VARIANT, or VT_ARRAY|one of those. VT_DECIMAL and VT_RECORD
// are not provided; any other vt is DISP_E_BADVARTYPE.

extern "C" void VariantInit(VARIANTARG* pvarg);
// Frees what the VARIANT owns (BSTR, interface reference, array) and leaves it VT_EMPTY. A
// by-reference VARIANT owns nothing: its target is untouched. On failure (a bad type, a locked
// array) the VARIANT is left as it was.
STDAPI VariantClear(VARIANTARG* pvarg);
// Clears pvargDest, then makes it a deep copy of pvargSrc (a by-reference source is copied as
// the reference).
STDAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// As VariantCopy, but a by-reference source gives a copy of the value it refers to.
STDAPI VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
// Converts pvarSrc (a by-reference source is read through its reference) to type vt; pvargDest
// may be pvarSrc. Converts between EMPTY, the integer types, R4, R8, BOOL, BSTR (decimal text,
// "True"/"False" read as booleans, locale-free), UNKNOWN and DISPATCH (by QueryInterface), and
// between arrays of the same type. DISPATCH to a value type (the value property) is not
// provided. Overflow gives DISP_E_OVERFLOW, text that is not a number DISP_E_TYPEMISMATCH.
// On failure pvargDest is left as it was.
STDAPI VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                         VARTYPE vt);
STDAPI VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                           USHORT wFlags, VARTYPE vt);

// The argument at position (0 = the first declared; a named argument whose DISPID is position
// is taken first) converted to vtTarg into pvarResult (treated as uninitialised). A missing
// argument gives DISP_E_PARAMNOTFOUND; a failed conversion its error, with *puArgErr set to the
// argument's index in rgvarg; an inconsistent DISPPARAMS gives E_INVALIDARG.
STDAPI DispGetParam(DISPPARAMS* pdispparams, UINT position, VARTYPE vtTarg, VARIANT* pvarResult, UINT* puArgErr);

// ---- SAFEARRAY operations ----
//
// Element kinds: I1 UI1 I2 UI2 I4 UI4 INT UINT I8 UI8 R4 R8 CY DATE BOOL ERROR BSTR UNKNOWN
// DISPATCH VARIANT. Arrays that these functions did not create must be marked FADF_AUTO,
// FADF_STATIC or FADF_EMBEDDED: their memory is not freed by SafeArrayDestroy.

extern "C" SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
extern "C" SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// DISP_E_ARRAYISLOCKED while the array is locked.
STDAPI SafeArrayDestroy(SAFEARRAY* psa);
STDAPI SafeArrayLock(SAFEARRAY* psa);
// E_UNEXPECTED when the array is not locked.
STDAPI SafeArrayUnlock(SAFEARRAY* psa);
STDAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
STDAPI SafeArrayUnaccessData(SAFEARRAY* psa);
extern "C" UINT SafeArrayGetDim(SAFEARRAY* psa);
extern "C" UINT SafeArrayGetElemsize(SAFEARRAY* psa);
// nDim counts from 1; a dimension the array does not have gives DISP_E_BADINDEX.
STDAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
STDAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
STDAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
// rgIndices[0] is the index in dimension 1. Dimension 1 varies fastest in memory.
STDAPI SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
// pv is the value itself for BSTR, UNKNOWN and DISPATCH elements and points at it otherwise;
// strings, interfaces and VARIANTs are copied in (the caller keeps its own).
STDAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// Copies the element out to pv; BSTR, interface and VARIANT copies belong to the caller.
STDAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
STDAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
