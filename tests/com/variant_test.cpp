/*
 * Exercises the VARIANT functions by building values of many types, passing them to VariantClear,
 * VariantCopy, VariantCopyInd and VariantChangeType, and checking the return code, the resulting
 * tag and payload, and who still owns what. Ownership is observed through a live-instance counter
 * and through reference counts, so a leak or a double release shows up as a wrong number.
 * Conversions are driven by a table whose rows build a fresh source, and describe() turns the
 * outcome into text that a row can state. Each row runs twice, once into a separate destination
 * and once in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "com/dispparams.h"
#include "com/oleauto.h"
#include "test_objects.h"

namespace vl::com {
namespace {

using testing::Plain;
using testing::RecordingSink;
using testing::refCount;

// Sets the tag and acquires nothing, so the caller stores a payload that matches it. Tests that
// store none, such as nullArray and nullRef, depend on VariantInit leaving the payload null.
VARIANT withType(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}

// Clears one variant of each owning kind, with null interface and null array among them, and reads
// the outcome from the object's reference count.
TEST(VariantClear, ReleasesEachOwnedKind) {
  int live = 0;
  auto* obj = new Plain(&live);

  VARIANT unk = withType(VT_UNKNOWN);
  unk.punkVal = obj;
  obj->AddRef();
  VARIANT disp = makeDispatchVariant(nullptr);  // a NULL interface is no fault
  VARIANT text = makeBstrVariant(u"owned");
  VARIANT bytes = makeByteArrayVariant("abc");
  VARIANT nullArray = withType(VT_ARRAY | VT_I4);

  SAFEARRAY* arr = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
  // Filling index 1 leaves element 0 null, so clearing the array also has to pass over an empty
  // interface slot.
  LONG i = 1;
  ASSERT_EQ(SafeArrayPutElement(arr, &i, obj), S_OK);
  VARIANT unkArray = withType(VT_ARRAY | VT_UNKNOWN);
  unkArray.parray = arr;
  // Three holders: the creation reference kept by the test, the one added for unk, and the one the
  // array took for its element.
  EXPECT_EQ(refCount(obj), 3u);

  for (VARIANT* v : {&unk, &disp, &text, &bytes, &nullArray, &unkArray}) {
    EXPECT_EQ(VariantClear(v), S_OK);
    EXPECT_EQ(v->vt, VT_EMPTY);
    // llVal overlays the pointer members, so a stale pointer left behind by the clear would show
    // as a nonzero value.
    EXPECT_EQ(v->llVal, 0);
  }
  EXPECT_EQ(refCount(obj), 1u) << "the interface and the array element were released";
  obj->Release();
  EXPECT_EQ(live, 0);
}

// A VT_BYREF variant borrows its target, so clearing it resets the variant and frees nothing. The
// string, object and inner variant are checked afterwards and then released by the test, which
// would be a double free had the clear released them.
TEST(VariantClear, LeavesWhatAReferenceRefersTo) {
  int live = 0;
  auto* obj = new Plain(&live);
  BSTR text = SysAllocString(u"kept");
  IUnknown* unk = obj;
  VARIANT inner = makeI4Variant(5);

  VARIANT refs[] = {withType(VT_BYREF | VT_BSTR), withType(VT_BYREF | VT_UNKNOWN), withType(VT_BYREF | VT_VARIANT)};
  refs[0].pbstrVal = &text;
  refs[1].ppunkVal = &unk;
  refs[2].pvarVal = &inner;
  for (VARIANT& r : refs) {
    EXPECT_EQ(VariantClear(&r), S_OK);
    EXPECT_EQ(r.vt, VT_EMPTY);
  }
  EXPECT_EQ(bstrView(text), u"kept");
  EXPECT_EQ(refCount(obj), 1u);
  EXPECT_EQ(inner.vt, VT_I4);
  SysFreeString(text);
  obj->Release();
}

// SafeArrayAccessData locks the array, and a locked array can't be destroyed. The tag has to
// survive the failed clear, because the second clear, after the unlock, finds the array through
// it.
TEST(VariantClear, LockedArrayFailsAndStaysHeld) {
  VARIANT v = makeByteArrayVariant("xy");
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(v.parray, &data), S_OK);
  EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
  ASSERT_EQ(SafeArrayUnaccessData(v.parray), S_OK);
  EXPECT_EQ(VariantClear(&v), S_OK);
}

class VariantBadType : public ::testing::TestWithParam<VARTYPE> {};

TEST_P(VariantBadType, IsRefusedAndLeftAlone) {
  VARIANT v = withType(GetParam());
  // A nonzero payload that is no usable pointer: code that took the bad tag for an owning or
  // reference type would follow it and crash instead of returning an error.
  v.lVal = 1234;
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
  EXPECT_EQ(v.vt, GetParam());
  // The value 9 has to survive both the failed copy and the failed conversion, which shows that
  // the source is validated before the destination is cleared.
  VARIANT dest = makeI4Variant(9);
  EXPECT_EQ(VariantCopy(&dest, &v), DISP_E_BADVARTYPE);
  EXPECT_EQ(dest.vt, VT_I4) << "the destination is untouched";
  EXPECT_EQ(VariantChangeType(&dest, &v, 0, VT_I4), DISP_E_BADVARTYPE);
  EXPECT_EQ(dest.lVal, 9);
}

// The tags cover a reserved bit, a vector, references and arrays of types that have no value, a
// bare VT_VARIANT, types not handled here, and numbers that name no type. Or-ing enumerators
// yields an int, hence the casts back to VARTYPE.
INSTANTIATE_TEST_SUITE_P(Types, VariantBadType,
                         ::testing::Values(VARTYPE(VT_RESERVED | VT_I4), VARTYPE(VT_VECTOR | VT_I4),
                                           VARTYPE(VT_BYREF | VT_EMPTY), VARTYPE(VT_BYREF | VT_NULL),
                                           VARTYPE(VT_ARRAY | VT_EMPTY), VARTYPE(VT_VARIANT), VARTYPE(VT_DECIMAL),
                                           VARTYPE(VT_RECORD), VARTYPE(15), VARTYPE(VT_VOID), VARTYPE(0x0FFF),
                                           VARTYPE(0xFFFF)));

TEST(VariantClear, NullIsInvalidArg) { EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG); }

// Checks release of the old destination, then independent copies of a string and an array, then a
// copy of a variant onto itself.
TEST(VariantCopy, CopiesDeeplyAndClearsTheDestinationFirst) {
  int live = 0;
  auto* held = new Plain(&live);
  auto* other = new Plain(&live);

  VARIANT dest = withType(VT_UNKNOWN);
  dest.punkVal = held;  // takes the creation reference
  VARIANT src = withType(VT_UNKNOWN);
  src.punkVal = other;
  ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
  EXPECT_EQ(live, 1) << "the destination's old interface was released";
  EXPECT_EQ(dest.punkVal, other);
  // One reference belongs to src and one to dest, so each needs its own clear before live reaches
  // 0.
  EXPECT_EQ(refCount(other), 2u);
  VariantClear(&dest);
  VariantClear(&src);
  EXPECT_EQ(live, 0);

  // The length is given explicitly because a view built from the pointer alone would stop at the
  // first NUL and hold just "a".
  VARIANT text = makeBstrVariant(std::u16string_view(u"a\0b", 3));
  VARIANT textCopy;
  VariantInit(&textCopy);
  ASSERT_EQ(VariantCopy(&textCopy, &text), S_OK);
  EXPECT_NE(textCopy.bstrVal, text.bstrVal);
  EXPECT_EQ(bstrView(textCopy.bstrVal), bstrView(text.bstrVal)) << "embedded NULs survive";

  VARIANT bytes = makeByteArrayVariant("xyz");
  VARIANT bytesCopy;
  VariantInit(&bytesCopy);
  ASSERT_EQ(VariantCopy(&bytesCopy, &bytes), S_OK);
  ASSERT_NE(bytesCopy.parray, bytes.parray);
  // The array stores three bytes without a terminator, so the length must be passed to
  // std::string.
  EXPECT_EQ(std::string(static_cast<char*>(bytesCopy.parray->pvData), 3), "xyz");
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(bytesCopy.parray, &vt), S_OK);
  EXPECT_EQ(vt, VT_UI1);

  // Clearing the destination first would free the source here, so this case needs its own
  // handling.
  EXPECT_EQ(VariantCopy(&text, &text), S_OK) << "copying onto itself changes nothing";
  EXPECT_EQ(bstrView(text.bstrVal).size(), 3u);
  for (VARIANT* v : {&text, &textCopy, &bytes, &bytesCopy}) EXPECT_EQ(VariantClear(v), S_OK);
}

// The copy duplicates the pointer and not the LONG behind it. Neither variant owns n, so neither
// is cleared.
TEST(VariantCopy, ReferenceIsCopiedAsTheReference) {
  LONG n = 3;
  VARIANT ref = withType(VT_BYREF | VT_I4);
  ref.plVal = &n;
  VARIANT dest;
  VariantInit(&dest);
  ASSERT_EQ(VariantCopy(&dest, &ref), S_OK);
  EXPECT_EQ(dest.vt, VT_BYREF | VT_I4);
  EXPECT_EQ(dest.plVal, &n);
}

TEST(VariantCopyInd, CopiesTheReferredValue) {
  BSTR text = SysAllocString(u"inner");
  VARIANT inner = withType(VT_BSTR);
  // inner takes over the string, which is freed by the VariantClear(&inner) at the end of the
  // test.
  inner.bstrVal = text;
  VARIANT ref = withType(VT_BYREF | VT_VARIANT);
  ref.pvarVal = &inner;
  VARIANT dest = makeI4Variant(1);
  ASSERT_EQ(VariantCopyInd(&dest, &ref), S_OK);
  EXPECT_EQ(dest.vt, VT_BSTR);
  EXPECT_NE(dest.bstrVal, text);
  EXPECT_EQ(bstrView(dest.bstrVal), u"inner");
  VariantClear(&dest);

  LONG n = 42;
  VARIANT inPlace = withType(VT_BYREF | VT_I4);
  inPlace.plVal = &n;
  // With source and destination the same, the value must be fetched through plVal before the
  // payload is overwritten, since lVal and plVal share storage.
  ASSERT_EQ(VariantCopyInd(&inPlace, &inPlace), S_OK);
  EXPECT_EQ(inPlace.vt, VT_I4);
  EXPECT_EQ(inPlace.lVal, 42);
  VariantClear(&inner);
}

TEST(VariantCopyInd, MalformedReferencesAreRefused) {
  VARIANT nullRef = withType(VT_BYREF | VT_I4);
  VARIANT dest;
  VariantInit(&dest);
  EXPECT_EQ(VariantCopyInd(&dest, &nullRef), E_INVALIDARG);

  // This variant refers to itself, so code that followed references without a limit would never
  // return.
  VARIANT loop = withType(VT_BYREF | VT_VARIANT);
  loop.pvarVal = &loop;
  EXPECT_EQ(VariantCopyInd(&dest, &loop), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantChangeType(&dest, &loop, 0, VT_I4), DISP_E_BADVARTYPE);

  VARIANT bad = withType(0x0FFF);
  VARIANT refToBad = withType(VT_BYREF | VT_VARIANT);
  refToBad.pvarVal = &bad;
  EXPECT_EQ(VariantCopyInd(&dest, &refToBad), DISP_E_BADVARTYPE);
  // dest was empty at the start and stays so through each of the refused calls above.
  EXPECT_EQ(dest.vt, VT_EMPTY);
}

// ---- VariantChangeType ----

std::string describe(const VARIANT& v) {
  // Prefixes the value with its type, so a row checks tag and payload in one comparison. Booleans
  // show their raw number, which makes true "-1", and reals print with six decimals, so 1.5
  // becomes "1.500000". Text is narrowed one unit at a time, which suits the ASCII results in the
  // table.
  switch (v.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_I1: return "I1:" + std::to_string(v.cVal);
    case VT_UI1: return "UI1:" + std::to_string(v.bVal);
    case VT_I2: return "I2:" + std::to_string(v.iVal);
    case VT_UI2: return "UI2:" + std::to_string(v.uiVal);
    case VT_I4: return "I4:" + std::to_string(v.lVal);
    case VT_UI4: return "UI4:" + std::to_string(v.ulVal);
    case VT_INT: return "INT:" + std::to_string(v.intVal);
    case VT_I8: return "I8:" + std::to_string(v.llVal);
    case VT_UI8: return "UI8:" + std::to_string(v.ullVal);
    case VT_R4: return "R4:" + std::to_string(v.fltVal);
    case VT_R8: return "R8:" + std::to_string(v.dblVal);
    case VT_BOOL: return "BOOL:" + std::to_string(v.boolVal);
    case VT_DISPATCH: return v.pdispVal ? "DISPATCH" : "DISPATCH:null";
    case VT_BSTR: {
      std::string s = "BSTR:";
      for (OLECHAR c : bstrView(v.bstrVal)) s += static_cast<char>(c);
      return s;
    }
    default: return "vt " + std::to_string(v.vt);
  }
}

struct ChangeCase {
  const char* name;
  // A function and not a stored VARIANT, because the test converts and clears its source: a shared
  // value would already be freed when used again.
  std::function<VARIANT()> source;
  VARTYPE vt;
  HRESULT hr;
  const char* result;  // describe() of the result when hr succeeds
  USHORT flags = 0;
};

VARIANT real(double d) {
  VARIANT v = withType(VT_R8);
  v.dblVal = d;
  return v;
}
VARIANT text(const char16_t* s) { return makeBstrVariant(s); }
VARIANT i8(LONGLONG n) {
  VARIANT v = withType(VT_I8);
  v.llVal = n;
  return v;
}
VARIANT ui8(ULONGLONG n) {
  VARIANT v = withType(VT_UI8);
  v.ullVal = n;
  return v;
}

// Targets for the two rows that go through a reference. They are globals because a local of the
// lambda would be gone once the source is returned. Static storage starts zeroed, so
// referredVariant begins as VT_EMPTY and can be cleared at once.
LONG referredLong = 7;
VARIANT referredVariant;

// Rows expecting a failure leave the result empty, as it isn't read. Halves go to the even
// neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. A number out of range is an overflow,
// such as 40000 for a 16-bit integer that ends at 32767, while text that isn't a number is a type
// mismatch.
const ChangeCase kChangeCases[] = {
    {"I4ToI2", [] { return makeI4Variant(5); }, VT_I2, S_OK, "I2:5"},
    {"I4TooBigForI2", [] { return makeI4Variant(40000); }, VT_I2, DISP_E_OVERFLOW, ""},
    {"NegativeToUnsigned", [] { return makeI4Variant(-1); }, VT_UI4, DISP_E_OVERFLOW, ""},
    {"NonZeroToBool", [] { return makeI4Variant(-7); }, VT_BOOL, S_OK, "BOOL:-1"},
    {"ZeroToBool", [] { return makeI4Variant(0); }, VT_BOOL, S_OK, "BOOL:0"},
    {"BoolToI4", [] { return makeBoolVariant(true); }, VT_I4, S_OK, "I4:-1"},
    {"HalfRoundsToEvenDown", [] { return real(2.5); }, VT_I4, S_OK, "I4:2"},
    {"HalfRoundsToEvenUp", [] { return real(3.5); }, VT_I4, S_OK, "I4:4"},
    {"NegativeHalf", [] { return real(-2.5); }, VT_I2, S_OK, "I2:-2"},
    {"RealTooBigForI4", [] { return real(1e10); }, VT_I4, DISP_E_OVERFLOW, ""},
    {"NaNToInteger", [] { return real(std::nan("")); }, VT_I4, DISP_E_OVERFLOW, ""},
    {"RealTooBigForR4", [] { return real(1e40); }, VT_R4, DISP_E_OVERFLOW, ""},
    {"UI8MaxToI8", [] { return ui8(~0ull); }, VT_I8, DISP_E_OVERFLOW, ""},
    {"UI8MaxStays", [] { return ui8(~0ull); }, VT_UI8, S_OK, "UI8:18446744073709551615"},
    {"I8MinToText", [] { return i8(-9223372036854775807LL - 1); }, VT_BSTR, S_OK, "BSTR:-9223372036854775808"},
    {"TextWithSpacesToI4", [] { return text(u" 42 "); }, VT_I4, S_OK, "I4:42"},
    {"NegativeTextToI1", [] { return text(u"-7"); }, VT_I1, S_OK, "I1:-7"},
    {"TextTooBigForUI1", [] { return text(u"300"); }, VT_UI1, DISP_E_OVERFLOW, ""},
    {"TextToR8", [] { return text(u"1.5"); }, VT_R8, S_OK, "R8:1.500000"},
    {"FractionTextRounds", [] { return text(u"2.5"); }, VT_I4, S_OK, "I4:2"},
    {"ExponentText", [] { return text(u"1e3"); }, VT_I4, S_OK, "I4:1000"},
    {"HugeText", [] { return text(u"99999999999999999999999"); }, VT_I8, DISP_E_OVERFLOW, ""},
    {"WordsAreNoNumber", [] { return text(u"abc"); }, VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"TrailingJunk", [] { return text(u"12abc"); }, VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"EmptyText", [] { return text(u""); }, VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"InfinityText", [] { return text(u"inf"); }, VT_R8, DISP_E_TYPEMISMATCH, ""},
    {"NonAsciiDigit", [] { return text(u"\uFF11"); }, VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"NullBstrToNumber", [] { return makeNullBstrVariant(); }, VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"TrueText", [] { return text(u"true"); }, VT_BOOL, S_OK, "BOOL:-1"},
    {"FalseText", [] { return text(u" False"); }, VT_BOOL, S_OK, "BOOL:0"},
    {"NumberTextToBool", [] { return text(u"0"); }, VT_BOOL, S_OK, "BOOL:0"},
    {"I4ToText", [] { return makeI4Variant(-12); }, VT_BSTR, S_OK, "BSTR:-12"},
    {"RealToText", [] { return real(0.1); }, VT_BSTR, S_OK, "BSTR:0.1"},
    {"BigRealToText", [] { return real(1e20); }, VT_BSTR, S_OK, "BSTR:1E+20"},
    {"BoolToText", [] { return makeBoolVariant(true); }, VT_BSTR, S_OK, "BSTR:-1"},
    {"BoolToAlphaText", [] { return makeBoolVariant(true); }, VT_BSTR, S_OK, "BSTR:True", VARIANT_ALPHABOOL},
    {"EmptyToI4", [] { return withType(VT_EMPTY); }, VT_I4, S_OK, "I4:0"},
    {"EmptyToText", [] { return withType(VT_EMPTY); }, VT_BSTR, S_OK, "BSTR:"},
    {"EmptyToDispatch", [] { return withType(VT_EMPTY); }, VT_DISPATCH, S_OK, "DISPATCH:null"},
    {"NullToI4", [] { return withType(VT_NULL); }, VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"ErrorToI4", [] { return withType(VT_ERROR); }, VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"DateIsNotProvided", [] { return withType(VT_DATE); }, VT_BSTR, DISP_E_TYPEMISMATCH, ""},
    {"I4ToDispatch", [] { return makeI4Variant(1); }, VT_DISPATCH, DISP_E_TYPEMISMATCH, ""},
    {"ToAReference", [] { return makeI4Variant(1); }, VARTYPE(VT_BYREF | VT_I4), DISP_E_BADVARTYPE, ""},
    {"ArrayToOtherArray", [] { return makeByteArrayVariant("a"); }, VARTYPE(VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH, ""},
    {"ArrayToScalar", [] { return makeByteArrayVariant("a"); }, VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"ReferenceIsRead",
     [] {
       VARIANT v = withType(VT_BYREF | VT_I4);
       v.plVal = &referredLong;
       return v;
     },
     VT_BSTR, S_OK, "BSTR:7"},
    {"ReferenceToVariantIsRead",
     [] {
       // Frees text from an earlier call before the assignment overwrites its pointer.
       VariantClear(&referredVariant);
       referredVariant = text(u"9");
       VARIANT v = withType(VT_BYREF | VT_VARIANT);
       v.pvarVal = &referredVariant;
       return v;
     },
     VT_I4, S_OK, "I4:9"},
    {"NullReference", [] { return withType(VT_BYREF | VT_I4); }, VT_I4, E_INVALIDARG, ""},
};

class VariantChangeTypeTable : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(VariantChangeTypeTable, Converts) {
  const ChangeCase& c = GetParam();
  VARIANT src = c.source();
  // A recognisable starting value, so that a failed conversion can be seen to have left the
  // destination alone.
  VARIANT dest = makeI4Variant(12345);
  HRESULT hr = VariantChangeType(&dest, &src, c.flags, c.vt);
  EXPECT_EQ(hr, c.hr);
  if (SUCCEEDED(c.hr)) {
    EXPECT_EQ(describe(dest), c.result);
  } else {
    EXPECT_EQ(describe(dest), "I4:12345") << "a failed conversion leaves the destination";
  }
  VariantClear(&dest);

  // In place: the same outcome, and on success the source's old value is freed.
  hr = VariantChangeType(&src, &src, c.flags, c.vt);
  EXPECT_EQ(hr, c.hr);
  if (SUCCEEDED(c.hr)) {
    EXPECT_EQ(describe(src), c.result);
  }
  VariantClear(&src);
  // The row reading through a VARIANT reference leaves its text in this global, and clearing src
  // doesn't free it. For other rows this clears an empty variant.
  VariantClear(&referredVariant);
}

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, VariantChangeTypeTable, ::testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VariantChangeType, InterfacesConvertByQuery) {
  auto sink = makeObject<RecordingSink>();
  VARIANT unk = withType(VT_UNKNOWN);
  unk.punkVal = sink->identity();
  sink->AddRef();
  VARIANT disp;
  VariantInit(&disp);
  ASSERT_EQ(VariantChangeType(&disp, &unk, 0, VT_DISPATCH), S_OK);
  EXPECT_EQ(disp.pdispVal, static_cast<IDispatch*>(sink.get()));
  // One reference each for sink, unk and disp. The AddRef above pays for the one that unk later
  // releases.
  EXPECT_EQ(sink->refCountForTesting(), 3u);
  VariantClear(&disp);
  VariantClear(&unk);

  auto plain = makeObject<Plain>();
  VARIANT p = withType(VT_UNKNOWN);
  // p borrows the reference held by plain and is therefore not cleared. The count of 1 at the end
  // shows that the failed query kept no reference.
  p.punkVal = plain.get();
  EXPECT_EQ(VariantChangeType(&disp, &p, 0, VT_DISPATCH), E_NOINTERFACE);
  EXPECT_EQ(plain->refCountForTesting(), 1u);
}

}  // namespace
}  // namespace vl::com
