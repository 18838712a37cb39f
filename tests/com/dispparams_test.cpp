/*
 * Checks both sides of an Invoke argument block: building one with DispParamsBuilder and reading
 * one with the positional and named accessors and DispGetParam. Arguments are added in declared
 * order but stored last first, with named ones in front, so the tests convert between position and
 * array index throughout. The builder owns the variants and the targets of by-reference arguments,
 * so the block is valid only while the builder exists. The browser event helpers are tested by
 * taking apart the blocks they fill.
 */
#include "com/dispparams.h"

#include <gtest/gtest.h>

#include <string>

#include "com/webbrowserevents.h"
#include "test_objects.h"

namespace vl::com {
namespace {

using testing::RecordingSink;

// Values 1, 2 and 3 with the named 100 added in between end up as {100, 3, 2, 1}. The named
// argument comes first wherever it was added, and its DISPID sits at the same index in
// rgdispidNamedArgs.
TEST(DispParamsBuilder, LaysArgumentsOutLastFirstWithNamedInFront) {
  DispParamsBuilder b;
  b.addValue(makeI4Variant(1));
  b.addNamed(DISPID_PROPERTYPUT, makeI4Variant(100));
  b.addValue(makeI4Variant(2));
  b.addValue(makeI4Variant(3));
  DISPPARAMS* p = b.params();
  ASSERT_EQ(p->cArgs, 4u);
  ASSERT_EQ(p->cNamedArgs, 1u);
  EXPECT_EQ(p->rgdispidNamedArgs[0], DISPID_PROPERTYPUT);
  EXPECT_EQ(p->rgvarg[0].lVal, 100);
  EXPECT_EQ(p->rgvarg[1].lVal, 3);
  EXPECT_EQ(p->rgvarg[2].lVal, 2);
  EXPECT_EQ(p->rgvarg[3].lVal, 1);

  DispParamsBuilder empty;
  DISPPARAMS* none = empty.params();
  EXPECT_EQ(none->cArgs, 0u);
  EXPECT_EQ(none->rgvarg, nullptr);
  EXPECT_EQ(none->rgdispidNamedArgs, nullptr);
}

// The returned pointers are taken before later arguments are added and compared afterwards, so the
// targets must not move as the builder grows.
TEST(DispParamsBuilder, ByReferenceArgumentsReferToOwnedVariants) {
  DispParamsBuilder b;
  VARIANT* target = b.addByRef(makeBstrVariant(u"x"));
  VARIANT* inner = b.addByRefToByRef(makeByteArrayVariant("ab"));
  VARIANT_BOOL* cancel = b.addByRefBool(VARIANT_FALSE);
  DISPPARAMS* p = b.params();
  ASSERT_EQ(p->cArgs, 3u);
  EXPECT_EQ(p->rgvarg[2].vt, VT_BYREF | VT_VARIANT);
  EXPECT_EQ(p->rgvarg[2].pvarVal, target);
  EXPECT_EQ(p->rgvarg[1].vt, VT_BYREF | VT_VARIANT);
  EXPECT_EQ(p->rgvarg[1].pvarVal->vt, VT_BYREF | VT_VARIANT);
  // Two steps lead to the value: the argument refers to a middle variant, and that one refers to
  // inner.
  EXPECT_EQ(p->rgvarg[1].pvarVal->pvarVal, inner);
  EXPECT_EQ(inner->vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(p->rgvarg[0].vt, VT_BYREF | VT_BOOL);
  *p->rgvarg[0].pboolVal = VARIANT_TRUE;  // the callee writes through the reference
  EXPECT_EQ(*cancel, VARIANT_TRUE);
}

TEST(DispParamsBuilder, ReleasesWhatItHolds) {
  auto sink = makeObject<RecordingSink>();
  {
    DispParamsBuilder b;
    b.addValue(makeDispatchVariant(sink.get()));
    b.addByRef(makeDispatchVariant(sink.get()));
    // One reference is the creator's and each of the two variants holds another, including the one
    // reached only by reference.
    EXPECT_EQ(sink->refCountForTesting(), 3u);
  }
  EXPECT_EQ(sink->refCountForTesting(), 1u);
}

// Reads a by-reference argument the way an event handler does.
const VARIANT* referred(const VARIANT& arg) {
  EXPECT_EQ(arg.vt, VT_BYREF | VT_VARIANT);
  return arg.pvarVal;
}

// Copies the elements of a one-dimensional byte array into a string. The copy is made while the
// data is locked, and the lock is released before returning so that the array can still be
// destroyed. The length is upper - lower + 1, so bounds 0 and 7 give 8 bytes and an empty array,
// with upper at -1, gives none.
std::string arrayBytes(SAFEARRAY* psa) {
  void* data = nullptr;
  EXPECT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  LONG lower = 0, upper = 0;
  SafeArrayGetLBound(psa, 1, &lower);
  SafeArrayGetUBound(psa, 1, &upper);
  std::string bytes(static_cast<char*>(data), static_cast<size_t>(upper - lower + 1));
  SafeArrayUnaccessData(psa);
  return bytes;
}

// One form of post data and what the handler should receive for it. When empty is true a VT_EMPTY
// variant is expected and bytes is not looked at. A missing body and a body of length zero are
// different cases.
struct PostDataCase {
  const char* name;
  std::optional<std::string_view> body;
  bool empty;
  std::string bytes;  // the array's elements, terminator included
};

class BeforeNavigate2Args : public ::testing::TestWithParam<PostDataCase> {};

TEST_P(BeforeNavigate2Args, AreLaidOutAsABrowserRaisesThem) {
  const PostDataCase& c = GetParam();
  auto browser = makeObject<RecordingSink>();
  DispParamsBuilder b;
  VARIANT_BOOL* cancel = addBeforeNavigate2Args(b, browser.get(), u"http://h/p", 0, u"frame1",
                                                makePostDataVariant(c.body), u"Content-Type: x\r\n");
  DISPPARAMS* p = b.params();
  ASSERT_EQ(p->cArgs, 7u);
  ASSERT_EQ(p->cNamedArgs, 0u);
  const VARIANT* args = p->rgvarg;  // args[6] is the first parameter
  // With seven arguments stored in reverse, parameter n, counted from 0, is at args[6 - n]: the
  // object is at 6, the URL at 5 and the cancel flag at 0.
  EXPECT_EQ(args[6].vt, VT_DISPATCH);
  EXPECT_EQ(args[6].pdispVal, static_cast<IDispatch*>(browser.get()));
  EXPECT_EQ(referred(args[5])->vt, VT_BSTR);
  EXPECT_EQ(bstrView(referred(args[5])->bstrVal), u"http://h/p");
  EXPECT_EQ(referred(args[4])->vt, VT_I4);
  EXPECT_EQ(bstrView(referred(args[3])->bstrVal), u"frame1");
  EXPECT_EQ(bstrView(referred(args[1])->bstrVal), u"Content-Type: x\r\n");
  EXPECT_EQ(args[0].vt, VT_BYREF | VT_BOOL);
  // The helper returns the address that the event carries, so the code raising it can read the
  // handler's answer after the call.
  EXPECT_EQ(args[0].pboolVal, cancel);
  EXPECT_EQ(*cancel, VARIANT_FALSE);

  const VARIANT* post = referred(args[2]);
  ASSERT_EQ(post->vt, VT_BYREF | VT_VARIANT) << "post data refers on once more";
  const VARIANT* body = post->pvarVal;
  if (c.empty) {
    EXPECT_EQ(body->vt, VT_EMPTY);
  } else {
    ASSERT_EQ(body->vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(SafeArrayGetDim(body->parray), 1u);
    EXPECT_EQ(arrayBytes(body->parray), c.bytes);
  }
}

using namespace std::string_literals;
// The s suffix keeps embedded and trailing NULs that a plain literal would lose on conversion to
// std::string. "a=1&b=2" has 7 bytes, but 8 are expected because the array includes a terminator.
// The binary body gives its length, since its second byte is a NUL. The lambda turns each case's
// name into the test name, so names must be unique and plain.
INSTANTIATE_TEST_SUITE_P(PostData, BeforeNavigate2Args,
                         ::testing::Values(PostDataCase{"NoBody", std::nullopt, true, ""},
                                           PostDataCase{"EmptyBody", std::string_view(""), false, "\0"s},
                                           PostDataCase{"Form", std::string_view("a=1&b=2"), false, "a=1&b=2\0"s},
                                           PostDataCase{"BinaryBody", std::string_view("\x01\0\xff", 3), false,
                                                        "\x01\0\xff\0"s}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentCompleteArgs, AreTheObjectAndAReferenceToItsUrl) {
  auto frame = makeObject<RecordingSink>();
  DispParamsBuilder b;
  addDocumentCompleteArgs(b, frame.get(), u"about:blank");
  DISPPARAMS* p = b.params();
  ASSERT_EQ(p->cArgs, 2u);
  EXPECT_EQ(p->rgvarg[1].pdispVal, static_cast<IDispatch*>(frame.get()));
  EXPECT_EQ(bstrView(referred(p->rgvarg[0])->bstrVal), u"about:blank");
}

}  // namespace
}  // namespace vl::com

namespace vl::com {
namespace {

// Each accessor has to reject a bad block by itself, as callers may use one without validating
// first. A block with no arguments and null arrays is valid, while a null block is not.
TEST(DispArgs, MalformedBlocksGiveNoArgument) {
  VARIANT one = makeI4Variant(1);
  DISPID id = DISPID_PROPERTYPUT;
  const DISPPARAMS bad[] = {
      {nullptr, nullptr, 2, 0},  // no argument array
      {&one, nullptr, 1, 1},     // named count without the DISPIDs
      {&one, &id, 1, 2},         // more named than arguments
  };
  for (const DISPPARAMS& p : bad) {
    EXPECT_EQ(validateDispParams(&p), E_INVALIDARG);
    EXPECT_EQ(positionalCount(&p), 0u);
    EXPECT_EQ(positionalArg(&p, 0), nullptr);
    EXPECT_EQ(namedArg(&p, DISPID_PROPERTYPUT), nullptr);
    VARIANT out;
    // The value 99 must survive, showing that the error index is left alone when the block as a
    // whole is refused.
    UINT argErr = 99;
    EXPECT_EQ(DispGetParam(const_cast<DISPPARAMS*>(&p), 0, VT_I4, &out, &argErr), E_INVALIDARG);
    EXPECT_EQ(argErr, 99u);
  }
  EXPECT_EQ(validateDispParams(nullptr), E_INVALIDARG);
  const DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(validateDispParams(&none), S_OK);
  EXPECT_EQ(positionalArg(&none, 0), nullptr);
}

// The block is stored as {30, "20", 10}. Position 0 is therefore index 3 - 1 - 0 = 2, and the
// named argument is not counted among the positions.
TEST(DispArgs, PositionsCountFromTheFirstDeclared) {
  DispParamsBuilder b;
  b.addValue(makeI4Variant(10));
  b.addValue(makeBstrVariant(u"20"));
  b.addNamed(DISPID_PROPERTYPUT, makeI4Variant(30));
  DISPPARAMS* p = b.params();
  EXPECT_EQ(positionalCount(p), 2u);
  EXPECT_EQ(positionalArg(p, 0)->lVal, 10);
  EXPECT_EQ(positionalArg(p, 1)->vt, VT_BSTR);
  EXPECT_EQ(positionalArg(p, 2), nullptr);
  EXPECT_EQ(namedArg(p, DISPID_PROPERTYPUT)->lVal, 30);
  EXPECT_EQ(namedArg(p, 7), nullptr);

  VARIANT out;
  UINT argErr = 99;
  ASSERT_EQ(DispGetParam(p, 1, VT_I4, &out, &argErr), S_OK);
  EXPECT_EQ(out.lVal, 20) << "converted from the text";
  // The block holds three arguments, but one is named, so position 2 does not exist.
  EXPECT_EQ(DispGetParam(p, 2, VT_I4, &out, &argErr), DISP_E_PARAMNOTFOUND);
  // The position parameter also accepts the DISPID of a named argument, passed as unsigned. The
  // number 30 is converted to newly allocated text, which is why out must be cleared afterwards.
  ASSERT_EQ(DispGetParam(p, static_cast<UINT>(DISPID_PROPERTYPUT), VT_BSTR, &out, &argErr), S_OK);
  EXPECT_EQ(bstrView(out.bstrVal), u"30");
  VariantClear(&out);
  EXPECT_EQ(DispGetParam(p, 0, VT_DISPATCH, &out, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 2u) << "the first declared argument is last in rgvarg";
}

}  // namespace
}  // namespace vl::com
