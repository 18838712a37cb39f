/*
 * Makes VARIANTs that own their contents and collects them into a DISPPARAMS. The builder takes
 * over each VARIANT it is given and clears it in its destructor. By-reference arguments point at
 * values held in separate containers of the builder, so the pointers handed back live only as long
 * as it does. Arguments are added in call order and stored in the reversed order Invoke expects;
 * params() comes last, since it exposes the builder's own storage.
 */
#include "com/dispparams.h"

#include <cstring>

#include "base/exceptions.h"

namespace vl::com {

BSTR allocBstr(std::u16string_view text) {
  // The cap also keeps the cast to UINT below from truncating the length.
  if (text.size() > 0x3FFFFFF0u) return nullptr;
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

std::u16string_view bstrView(BSTR bstr) noexcept {
  if (bstr == nullptr) return {};
  return {bstr, SysStringLen(bstr)};
}

VARIANT makeBstrVariant(std::u16string_view text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = allocBstr(text);
  if (v.bstrVal == nullptr) AfxThrowMemoryException();
  return v;
}

VARIANT makeNullBstrVariant() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  return v;
}

VARIANT makeI4Variant(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT makeBoolVariant(bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

VARIANT makeDispatchVariant(IDispatch* pdisp) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = pdisp;
  // The VARIANT holds its own reference, which VariantClear releases; the caller keeps the one it
  // had.
  if (pdisp != nullptr) pdisp->AddRef();
  return v;
}

VARIANT makeByteArrayVariant(std::string_view bytes) {
  if (bytes.size() > 0x7FFFFFF0u) AfxThrowMemoryException();
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (psa == nullptr) AfxThrowMemoryException();
  if (!bytes.empty()) std::memcpy(psa->pvData, bytes.data(), bytes.size());
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = psa;
  return v;
}

DispParamsBuilder::~DispParamsBuilder() {
  for (VARIANT& v : args_) VariantClear(&v);
  // Outer references before what they refer to; clearing a reference touches nothing.
  for (VARIANT& v : targets_) VariantClear(&v);
}

// The returned address is stored inside other VARIANTs, so targets_ has to be a container whose
// push_back leaves existing elements where they are.
VARIANT* DispParamsBuilder::ownTarget(VARIANT value) {
  targets_.push_back(value);
  return &targets_.back();
}

// Inserting at the first slot after the named ones reverses the call order: with one named
// argument N, adding A and then B gives N, B, A.
DispParamsBuilder& DispParamsBuilder::addValue(VARIANT value) {
  // Positional arguments follow the named ones, last first.
  args_.insert(args_.begin() + static_cast<std::ptrdiff_t>(namedIds_.size()), value);
  return *this;
}

VARIANT* DispParamsBuilder::addByRef(VARIANT value) {
  VARIANT* target = ownTarget(value);
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = target;
  addValue(ref);
  return target;
}

VARIANT* DispParamsBuilder::addByRefToByRef(VARIANT value) {
  VARIANT* inner = ownTarget(value);
  VARIANT middle;
  VariantInit(&middle);
  middle.vt = VT_BYREF | VT_VARIANT;
  middle.pvarVal = inner;
  // addByRef stores middle as a target too, so the argument refers to middle and middle refers to
  // inner, both kept alive by the builder.
  addByRef(middle);
  return inner;
}

VARIANT_BOOL* DispParamsBuilder::addByRefBool(VARIANT_BOOL value) {
  bools_.push_back(value);
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_BOOL;
  ref.pboolVal = &bools_.back();
  addValue(ref);
  return &bools_.back();
}

DispParamsBuilder& DispParamsBuilder::addNamed(DISPID dispid, VARIANT value) {
  // The insert must precede the push_back: the old namedIds_ size is the index the new DISPID
  // gets, which keeps args_[i] paired with namedIds_[i].
  args_.insert(args_.begin() + static_cast<std::ptrdiff_t>(namedIds_.size()), value);
  namedIds_.push_back(dispid);
  return *this;
}

// The result points into args_ and namedIds_. Adding an argument can move that storage, so call
// this again after any addition.
DISPPARAMS* DispParamsBuilder::params() {
  params_.rgvarg = args_.empty() ? nullptr : args_.data();
  params_.cArgs = static_cast<UINT>(args_.size());
  params_.rgdispidNamedArgs = namedIds_.empty() ? nullptr : namedIds_.data();
  params_.cNamedArgs = static_cast<UINT>(namedIds_.size());
  return &params_;
}

}  // namespace vl::com
