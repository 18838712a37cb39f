// Building Invoke's arguments the way a browser raises its events, and owned VARIANT values.
#pragma once

#include <deque>
#include <string_view>
#include <vector>

#include "com/oleauto.h"

namespace vl::com {

// Owned VARIANT values; the receiver clears them (or hands them to a DispParamsBuilder, which
// does). Text is UTF-16.
VARIANT makeBstrVariant(std::u16string_view text);
VARIANT makeNullBstrVariant();  // VT_BSTR holding a NULL BSTR
VARIANT makeI4Variant(LONG value);
VARIANT makeBoolVariant(bool value);
VARIANT makeDispatchVariant(IDispatch* pdisp);  // adds a reference
// VT_ARRAY|VT_UI1, a vector from 0 holding exactly these bytes.
VARIANT makeByteArrayVariant(std::string_view bytes);

// A BSTR copy of text (embedded NULs kept).
BSTR allocBstr(std::u16string_view text);
// The characters of a BSTR (SysStringLen of them); NULL gives an empty view.
std::u16string_view bstrView(BSTR bstr) noexcept;

// S_OK when params can be read safely: rgvarg is there for cArgs > 0, the named DISPIDs for
// cNamedArgs > 0, and cNamedArgs <= cArgs. E_INVALIDARG otherwise (also for NULL).
HRESULT validateDispParams(const DISPPARAMS* params) noexcept;
// The index-th positional argument (0 = the first declared), or nullptr when there is none
// or params is not valid.
VARIANT* positionalArg(const DISPPARAMS* params, UINT index) noexcept;
// The named argument with that DISPID, or nullptr.
VARIANT* namedArg(const DISPPARAMS* params, DISPID dispid) noexcept;
// How many positional arguments params carries (0 when it is not valid).
UINT positionalCount(const DISPPARAMS* params) noexcept;

// Arguments are added in declaration order; params() lays them out as Invoke expects them
// (last first, named ones in front). The builder owns every value and every by-reference
// target and clears them when it goes; the DISPPARAMS stays valid until the next add.
class DispParamsBuilder {
 public:
  DispParamsBuilder() = default;
  ~DispParamsBuilder();
  DispParamsBuilder(const DispParamsBuilder&) = delete;
  DispParamsBuilder& operator=(const DispParamsBuilder&) = delete;

  // A by-value argument; takes over value.
  DispParamsBuilder& addValue(VARIANT value);
  // A VT_BYREF|VT_VARIANT argument referring to an owned VARIANT that takes over value;
  // returns that VARIANT (the callee may write it).
  VARIANT* addByRef(VARIANT value);
  // A VT_BYREF|VT_VARIANT argument referring to a VARIANT that is itself VT_BYREF|VT_VARIANT,
  // referring to an owned VARIANT holding value, which is returned (a browser's post data).
  VARIANT* addByRefToByRef(VARIANT value);
  // A VT_BYREF|VT_BOOL argument referring to an owned VARIANT_BOOL, which is returned.
  VARIANT_BOOL* addByRefBool(VARIANT_BOOL value);
  // A named argument (DISPID_PROPERTYPUT for the value of a property put); takes over value.
  DispParamsBuilder& addNamed(DISPID dispid, VARIANT value);

  DISPPARAMS* params();
  UINT argCount() const noexcept { return static_cast<UINT>(args_.size()); }

 private:
  VARIANT* ownTarget(VARIANT value);

  std::vector<VARIANT> args_;  // the rgvarg layout: named first (in order), then positional last first
  std::vector<DISPID> namedIds_;
  std::deque<VARIANT> targets_;  // stable addresses for by-reference arguments
  std::deque<VARIANT_BOOL> bools_;
  DISPPARAMS params_{};
};

}  // namespace vl::com
