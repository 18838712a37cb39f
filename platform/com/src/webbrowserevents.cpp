/*
 * Builds the argument lists of two browser events on a DispParamsBuilder. Arguments are added in
 * call order, and the builder takes care of the reversal. It also becomes the owner of each
 * VARIANT passed in, postData included, so the caller must not clear that one.
 */
#include "com/webbrowserevents.h"

#include <string>

namespace vl::com {

VARIANT makePostDataVariant(std::optional<std::string_view> body) {
  if (!body) {
    VARIANT v;
    VariantInit(&v);
    return v;
  }
  std::string bytes(*body);
  // The terminator counts as data: a body of "a=1" becomes a 4-byte array, and an empty body
  // becomes 1 byte rather than VT_EMPTY.
  bytes.push_back('\0');
  return makeByteArrayVariant(bytes);
}

VARIANT_BOOL* addBeforeNavigate2Args(DispParamsBuilder& builder, IDispatch* pDisp, std::u16string_view url,
                                     LONG flags, std::u16string_view targetFrameName, VARIANT postData,
                                     std::u16string_view headers) {
  builder.addValue(makeDispatchVariant(pDisp));
  builder.addByRef(makeBstrVariant(url));
  builder.addByRef(makeI4Variant(flags));
  builder.addByRef(makeBstrVariant(targetFrameName));
  builder.addByRefToByRef(postData);
  builder.addByRef(makeBstrVariant(headers));
  return builder.addByRefBool(VARIANT_FALSE);
}

void addDocumentCompleteArgs(DispParamsBuilder& builder, IDispatch* pDisp, std::u16string_view url) {
  builder.addValue(makeDispatchVariant(pDisp));
  builder.addByRef(makeBstrVariant(url));
}

}  // namespace vl::com
