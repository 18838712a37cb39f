/*
 * Checks the SAFEARRAY functions on vectors, a two-dimensional array and a descriptor built on the
 * stack. The tests cover lock counting, bounds, element access, copying and destruction, and
 * compare results with the raw data where the layout matters. Strings, interface pointers and
 * variants get tests of their own, because storing one must copy it or add a reference. Most
 * arrays are held by an owning pointer whose deleter also checks that destruction succeeds.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "com/dispparams.h"
#include "com/oleauto.h"
#include "test_objects.h"

namespace vl::com {
namespace {

// Destruction fails while an array is locked, so this check also catches a test that leaves a lock
// behind when its array goes out of scope.
struct ArrayDeleter {
  void operator()(SAFEARRAY* psa) const { EXPECT_EQ(SafeArrayDestroy(psa), S_OK); }
};
using Array = std::unique_ptr<SAFEARRAY, ArrayDeleter>;

TEST(SafeArray, LockCountingGuardsDestroyAndUnaccess) {
  Array arr(SafeArrayCreateVector(VT_UI1, 0, 4));
  ASSERT_TRUE(arr);
  SAFEARRAY* psa = arr.get();
  EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED) << "not locked yet";

  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, &first), S_OK);
  ASSERT_EQ(SafeArrayAccessData(psa, &second), S_OK);
  EXPECT_EQ(first, second);
  EXPECT_EQ(psa->cLocks, 2u);
  // The refused call must leave the array intact, since the same pointer is used again below.
  // Destroying it becomes possible only once the count has gone from 2 back to 0.
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED) << "one lock is still held";
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);
  EXPECT_EQ(psa->cLocks, 0u);

  // The lock taken here has to be released before the test ends, or the deleter's check would
  // fail.
  ASSERT_EQ(SafeArrayLock(psa), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK) << "Lock and AccessData share one count";
}

TEST(SafeArray, NullArgumentsAreRefused) {
  Array arr(SafeArrayCreateVector(VT_UI1, 0, 1));
  void* data;
  LONG bound;
  VARTYPE vt;
  LONG index = 0;
  BYTE b = 0;
  SAFEARRAY* copy;
  EXPECT_EQ(SafeArrayAccessData(nullptr, &data), E_INVALIDARG);
  EXPECT_EQ(SafeArrayAccessData(arr.get(), nullptr), E_INVALIDARG);
  EXPECT_EQ(arr->cLocks, 0u) << "a refused access locks nothing";
  EXPECT_EQ(SafeArrayUnaccessData(nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetUBound(arr.get(), 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetVartype(arr.get(), nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetVartype(nullptr, &vt), E_INVALIDARG);
  EXPECT_EQ(SafeArrayPutElement(arr.get(), nullptr, &b), E_INVALIDARG);
  EXPECT_EQ(SafeArrayPutElement(arr.get(), &index, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(arr.get(), &index, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(nullptr, &index, &b), E_INVALIDARG);
  EXPECT_EQ(SafeArrayCopy(arr.get(), nullptr), E_INVALIDARG);
  // A null source is not an error: the copy of no array is no array, and the output is set to
  // NULL. Destroying NULL succeeds in the same way.
  EXPECT_EQ(SafeArrayCopy(nullptr, &copy), S_OK);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
  EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
  EXPECT_EQ(SafeArrayGetElemsize(nullptr), 0u);
}

// Bounds for a vector and the upper bound they should give. An empty vector has an upper bound one
// below its lower bound.
struct BoundsCase {
  LONG lower;
  ULONG count;
  LONG upper;
};

class SafeArrayBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(SafeArrayBounds, UpperIsLowerPlusCountMinusOne) {
  const BoundsCase& c = GetParam();
  Array arr(SafeArrayCreateVector(VT_UI1, c.lower, c.count));
  ASSERT_TRUE(arr);
  LONG lower = 99, upper = 99;
  EXPECT_EQ(SafeArrayGetLBound(arr.get(), 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(arr.get(), 1, &upper), S_OK);
  EXPECT_EQ(lower, c.lower);
  EXPECT_EQ(upper, c.upper);
  EXPECT_EQ(SafeArrayGetDim(arr.get()), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(arr.get()), 1u);
  // Dimensions are numbered from 1, so on a vector both 0 and 2 are outside the range.
  for (UINT bad : {0u, 2u}) {
    EXPECT_EQ(SafeArrayGetLBound(arr.get(), bad, &lower), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(arr.get(), bad, &upper), DISP_E_BADINDEX);
  }
}

// The negative case works out as -5 + 2 - 1 = -4, and the empty one as 0 + 0 - 1 = -1.
INSTANTIATE_TEST_SUITE_P(Cases, SafeArrayBounds,
                         ::testing::Values(BoundsCase{0, 8, 7}, BoundsCase{0, 1, 0}, BoundsCase{0, 0, -1},
                                           BoundsCase{1, 3, 3}, BoundsCase{-5, 2, -4}));

TEST(SafeArray, ElementsOfBytesPutAndGetWithinBounds) {
  Array arr(SafeArrayCreateVector(VT_UI1, 10, 3));
  // Indices run from the lower bound, not from zero: 10, 11 and 12 address bytes 0, 1 and 2 of the
  // data.
  for (LONG i = 10; i < 13; ++i) {
    BYTE b = static_cast<BYTE>('a' + i - 10);
    ASSERT_EQ(SafeArrayPutElement(arr.get(), &i, &b), S_OK);
  }
  EXPECT_EQ(std::memcmp(arr->pvData, "abc", 3), 0);
  // 9 is just below the range and 13 just past it. The unchanged 'z' shows that a refused read
  // does not touch the caller's buffer.
  for (LONG bad : {9, 13, -1}) {
    BYTE b = 'z';
    EXPECT_EQ(SafeArrayPutElement(arr.get(), &bad, &b), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetElement(arr.get(), &bad, &b), DISP_E_BADINDEX);
    EXPECT_EQ(b, 'z');
  }
  LONG i = 11;
  BYTE out = 0;
  ASSERT_EQ(SafeArrayGetElement(arr.get(), &i, &out), S_OK);
  EXPECT_EQ(out, 'b');
  void* p = nullptr;
  ASSERT_EQ(SafeArrayPtrOfIndex(arr.get(), &i, &p), S_OK);
  EXPECT_EQ(p, static_cast<BYTE*>(arr->pvData) + 1);
}

TEST(SafeArray, MultipleDimensionsIndexWithTheFirstVaryingFastest) {
  SAFEARRAYBOUND bounds[2] = {{3, 0}, {2, 1}};  // dimension 1: 0..2, dimension 2: 1..2
  Array arr(SafeArrayCreate(VT_I4, 2, bounds));
  ASSERT_TRUE(arr);
  EXPECT_EQ(SafeArrayGetDim(arr.get()), 2u);
  LONG lower, upper;
  EXPECT_EQ(SafeArrayGetUBound(arr.get(), 1, &upper), S_OK);
  EXPECT_EQ(upper, 2);
  EXPECT_EQ(SafeArrayGetLBound(arr.get(), 2, &lower), S_OK);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(SafeArrayGetUBound(arr.get(), 3, &upper), DISP_E_BADINDEX);
  for (LONG j = 1; j <= 2; ++j) {
    for (LONG i = 0; i <= 2; ++i) {
      // The index array lists dimension 1 first. Element {i, j} lies at offset i + 3 * (j - 1), so
      // {1, 2}, with value 21, is the fifth of the six.
      LONG idx[2] = {i, j};
      LONG value = j * 10 + i;
      ASSERT_EQ(SafeArrayPutElement(arr.get(), idx, &value), S_OK);
    }
  }
  const LONG expected[6] = {10, 11, 12, 20, 21, 22};
  EXPECT_EQ(std::memcmp(arr->pvData, expected, sizeof expected), 0);
  // Zero is valid in the first dimension but not in the second, which starts at 1, so each index
  // must be checked against its own bounds.
  LONG bad[2] = {0, 0};
  LONG v;
  EXPECT_EQ(SafeArrayGetElement(arr.get(), bad, &v), DISP_E_BADINDEX);
}

TEST(SafeArray, StringAndInterfaceElementsAreCopiedAndReleased) {
  int live = 0;
  auto* obj = new testing::Plain(&live);
  {
    Array strings(SafeArrayCreateVector(VT_BSTR, 0, 2));
    BSTR mine = SysAllocString(u"mine");
    LONG i = 0;
    // A BSTR is passed as the pointer itself, and the same holds for interface pointers below.
    // Numbers, bytes and variants are passed by address. SafeArrayGetElement always takes the
    // address of a variable to fill.
    ASSERT_EQ(SafeArrayPutElement(strings.get(), &i, mine), S_OK);
    BSTR stored = static_cast<BSTR*>(strings->pvData)[0];
    EXPECT_NE(stored, mine) << "the array holds its own copy";
    SysFreeString(mine);
    BSTR out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(strings.get(), &i, &out), S_OK);
    EXPECT_EQ(bstrView(out), u"mine");
    // Reading makes another copy, which belongs to the caller and is freed separately from the
    // array's own.
    EXPECT_NE(out, stored);
    SysFreeString(out);

    Array unknowns(SafeArrayCreateVector(VT_UNKNOWN, 0, 1));
    ASSERT_EQ(SafeArrayPutElement(unknowns.get(), &i, obj), S_OK);
    EXPECT_EQ(testing::refCount(obj), 2u);
    SAFEARRAY* copy = nullptr;
    // Copying the array adds a reference for the element it now shares, so the count goes from 2
    // to 3, and destroying the copy takes it back.
    ASSERT_EQ(SafeArrayCopy(unknowns.get(), &copy), S_OK);
    EXPECT_EQ(testing::refCount(obj), 3u);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(testing::refCount(obj), 2u);
    ASSERT_EQ(SafeArrayPutElement(unknowns.get(), &i, nullptr), S_OK);
    EXPECT_EQ(testing::refCount(obj), 1u) << "overwriting releases the old element";
    // Stored once more so that the array holds a reference when the block ends. Otherwise the
    // count of 1 checked afterwards would say nothing about destruction.
    ASSERT_EQ(SafeArrayPutElement(unknowns.get(), &i, obj), S_OK);
  }
  EXPECT_EQ(testing::refCount(obj), 1u) << "destroying releases the elements";
  obj->Release();
  EXPECT_EQ(live, 0);
}

TEST(SafeArray, VariantElementsAreDeepCopies) {
  Array arr(SafeArrayCreateVector(VT_VARIANT, 0, 1));
  VARIANT v = makeBstrVariant(u"deep");
  LONG i = 0;
  ASSERT_EQ(SafeArrayPutElement(arr.get(), &i, &v), S_OK);
  // The source is cleared before the element is read, so the text can only come from the array's
  // own copy.
  VariantClear(&v);
  VARIANT out;
  ASSERT_EQ(SafeArrayGetElement(arr.get(), &i, &out), S_OK);
  EXPECT_EQ(out.vt, VT_BSTR);
  EXPECT_EQ(bstrView(out.bstrVal), u"deep");
  VariantClear(&out);
}

TEST(SafeArray, CreateRefusesWhatItCannotHold) {
  SAFEARRAYBOUND b{1, 0};
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 0, &b), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 1, nullptr), nullptr);
  for (VARTYPE vt : {VARTYPE(VT_EMPTY), VARTYPE(VT_NULL), VARTYPE(VT_DECIMAL), VARTYPE(VT_RECORD), VARTYPE(VT_BYREF | VT_UI1), VARTYPE(VT_ARRAY | VT_UI1)}) {
    EXPECT_EQ(SafeArrayCreate(vt, 1, &b), nullptr) << vt;
  }
  // 0x10000 * 0x10000 is 2^32 elements of 8 bytes each. The element count alone would wrap to 0 in
  // 32 bits, so the size has to be checked before it is used.
  SAFEARRAYBOUND huge[2] = {{0x10000, 0}, {0x10000, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_R8, 2, huge), nullptr) << "32 GiB does not fit";
}

// FADF_AUTO marks a descriptor that lives on the stack, so destroying it must free neither the
// descriptor nor the data. Copying needs only the element size and the bounds, and so works even
// though no element type is recorded. The copy is allocated separately and is destroyed as usual.
TEST(SafeArray, AStackDescriptorIsReadButNotFreed) {
  BYTE data[3] = {1, 2, 3};
  SAFEARRAY sa{};
  sa.cDims = 1;
  sa.fFeatures = FADF_AUTO;
  sa.cbElements = 1;
  sa.pvData = data;
  // The count comes before the lower bound in this structure: three elements starting at index 0.
  sa.rgsabound[0] = {3, 0};
  LONG upper;
  EXPECT_EQ(SafeArrayGetUBound(&sa, 1, &upper), S_OK);
  EXPECT_EQ(upper, 2);
  VARTYPE vt;
  EXPECT_EQ(SafeArrayGetVartype(&sa, &vt), E_INVALIDARG) << "its type is not recorded";
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(&sa, &copy), S_OK);
  EXPECT_EQ(std::memcmp(copy->pvData, data, 3), 0);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(SafeArrayDestroy(&sa), S_OK);
  EXPECT_EQ(sa.pvData, data);
}

}  // namespace
}  // namespace vl::com
