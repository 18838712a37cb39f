// The arguments of the browser's DWebBrowserEvents2 events, laid out as a browser passes them,
// for the browser servers and their test doubles.
#pragma once

#include <optional>
#include <string_view>

#include "com/dispparams.h"
#include "com/exdispid.h"

namespace vl::com {

// The post data VARIANT a browser hands over: VT_ARRAY|VT_UI1 holding the body's bytes and one
// terminating zero byte; no body (nullopt) gives VT_EMPTY.
VARIANT makePostDataVariant(std::optional<std::string_view> body);

// BeforeNavigate2(pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel): pDisp by
// value; URL, Flags (VT_I4), TargetFrameName and Headers (VT_BSTR) by reference; PostData by
// reference to a by-reference VARIANT holding postData (see makePostDataVariant); Cancel
// VT_BYREF|VT_BOOL, returned so the raiser can read it.
VARIANT_BOOL* addBeforeNavigate2Args(DispParamsBuilder& builder, IDispatch* pDisp,
                                     std::u16string_view url, LONG flags,
                                     std::u16string_view targetFrameName, VARIANT postData,
                                     std::u16string_view headers);

// DocumentComplete(pDisp, URL), and NavigateComplete2 with the same shape.
void addDocumentCompleteArgs(DispParamsBuilder& builder, IDispatch* pDisp,
                             std::u16string_view url);

}  // namespace vl::com
