/*
 * Checks reference counting and interface lookup in ComObject, and the ownership rules of ComPtr.
 * Objects start with one reference, and the tests follow the count through queries, copies, moves
 * and releases. A counter owned by the test and passed to the object's constructor shows whether
 * the last release really destroyed it. The lookups start from several base pointers of one
 * object, since each must lead to the same addresses.
 */
#include "com/comobject.h"

#include <gtest/gtest.h>

#include "com/exdisp.h"
#include "com/ocidl.h"
#include "test_objects.h"

namespace vl::com {
namespace {

using testing::Plain;
using testing::refCount;

// Implements the whole browser chain plus an unrelated interface, to check every route.
class Browserish final : public ComObject<IWebBrowser2, IClassFactory> {
 public:
  // The counter belongs to the test and must outlive the object, because the destructor writes
  // through this pointer. It reads 1 while the object exists and 0 after it is deleted.
  explicit Browserish(int* live) : live_(live) { ++*live_; }
  ~Browserish() override { --*live_; }

  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHOD(GoBack)() override { return E_NOTIMPL; }
  STDMETHOD(GoForward)() override { return E_NOTIMPL; }
  STDMETHOD(Navigate)(BSTR, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(Refresh)() override { return E_NOTIMPL; }
  STDMETHOD(Stop)() override { return E_NOTIMPL; }
  STDMETHOD(get_LocationURL)(BSTR*) override { return E_NOTIMPL; }
  STDMETHOD(Quit)() override { return E_NOTIMPL; }
  STDMETHOD(get_HWND)(SHANDLE_PTR*) override { return E_NOTIMPL; }
  STDMETHOD(get_Visible)(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(put_Visible)(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHOD(get_StatusBar)(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(put_StatusBar)(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHOD(get_ToolBar)(int*) override { return E_NOTIMPL; }
  STDMETHOD(put_ToolBar)(int) override { return E_NOTIMPL; }
  STDMETHOD(get_MenuBar)(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(put_MenuBar)(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHOD(Navigate2)(VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  STDMETHOD(CreateInstance)(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  STDMETHOD(LockServer)(BOOL) override { return E_NOTIMPL; }

 private:
  int* live_;
};

// Returns the address that a query yields, for comparison only. The reference gained is given back
// at once, so the result is usable only while the caller keeps the object alive, and the count is
// the same before and after.
void* query(IUnknown* p, REFIID iid) {
  // A non-null start value proves that a failed query writes NULL itself.
  void* out = reinterpret_cast<void*>(0x1);
  if (FAILED(p->QueryInterface(iid, &out))) {
    EXPECT_EQ(out, nullptr) << "a failed query leaves NULL";
    return nullptr;
  }
  static_cast<IUnknown*>(out)->Release();
  return out;
}

TEST(ComObject, EveryInterfaceAndItsBasesAnswerWithOneIdentity) {
  int live = 0;
  auto* obj = new Browserish(&live);
  IWebBrowser2* browser = obj;
  IClassFactory* factory = obj;
  IUnknown* identity = obj->identity();

  // The object has two separate interface bases, so these pointers may hold different addresses.
  // Asking for IID_IUnknown must still give one address from each of them, because COM compares
  // objects by that pointer.
  for (IUnknown* from : {static_cast<IUnknown*>(browser), static_cast<IUnknown*>(factory), identity}) {
    EXPECT_EQ(query(from, IID_IUnknown), identity);
    EXPECT_EQ(query(from, IID_IWebBrowser2), static_cast<IWebBrowser2*>(obj));
    EXPECT_EQ(query(from, IID_IWebBrowserApp), static_cast<IWebBrowserApp*>(obj));
    EXPECT_EQ(query(from, IID_IWebBrowser), static_cast<IWebBrowser*>(obj));
    EXPECT_EQ(query(from, IID_IDispatch), static_cast<IDispatch*>(obj));
    EXPECT_EQ(query(from, IID_IClassFactory), static_cast<IClassFactory*>(obj));
    EXPECT_EQ(query(from, IID_IConnectionPoint), nullptr);
  }
  // The queries above are balanced, so the creation reference is the only one left and this single
  // call ends the object.
  EXPECT_EQ(obj->Release(), 0u);
  EXPECT_EQ(live, 0);
}

TEST(ComObject, CountsStartAtOneAndEachCallReturnsTheNewCount) {
  int live = 0;
  auto* obj = new Plain(&live);
  EXPECT_EQ(refCount(obj), 1u);
  EXPECT_EQ(obj->AddRef(), 2u);
  void* p = nullptr;
  ASSERT_EQ(obj->QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(refCount(obj), 3u) << "a successful query adds one reference";
  // p still holds the pointer from the successful query, so the NULL check below shows that the
  // failed query overwrote it. The reference behind it is not lost: the three Release calls cover
  // creation, AddRef and that query.
  EXPECT_EQ(obj->QueryInterface(IID_IDispatch, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(refCount(obj), 3u) << "a failed query adds none";
  EXPECT_EQ(obj->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(obj->Release(), 2u);
  EXPECT_EQ(obj->Release(), 1u);
  EXPECT_EQ(live, 1);
  EXPECT_EQ(obj->Release(), 0u);
  EXPECT_EQ(live, 0) << "the last Release deletes the object";
}

TEST(ComObject, FindInterfaceOverrideAnswersAnExtraIid) {
  auto sink = makeObject<testing::RecordingSink>(&DIID_DWebBrowserEvents2);
  EXPECT_EQ(query(sink.get(), DIID_DWebBrowserEvents2), static_cast<IDispatch*>(sink.get()));
  EXPECT_EQ(query(sink.get(), IID_IUnknown), sink->identity());
  // With false as the second argument the sink no longer answers for IDispatch, although the class
  // still derives from it.
  auto noDispatch = makeObject<testing::RecordingSink>(nullptr, false);
  EXPECT_EQ(query(noDispatch.get(), IID_IDispatch), nullptr);
}

TEST(ComPtr, ConstructingAddsAReferenceAndAdoptingDoesNot) {
  int live = 0;
  auto* obj = new Plain(&live);
  {
    // Adopting takes over the creation reference, so the count stays at 1. Constructing from the
    // raw pointer instead would make it 2 and leave one reference that nobody releases.
    ComPtr<IUnknown> adopted = ComPtr<IUnknown>::adopt(obj);
    EXPECT_EQ(refCount(obj), 1u);
    {
      ComPtr<IUnknown> counted(obj);
      EXPECT_EQ(refCount(obj), 2u);
      ComPtr<IUnknown> copy = counted;
      EXPECT_EQ(refCount(obj), 3u);
      ComPtr<IUnknown> moved = std::move(copy);
      EXPECT_EQ(refCount(obj), 3u);
      EXPECT_FALSE(copy);
      EXPECT_TRUE(moved == counted);
    }
    EXPECT_EQ(refCount(obj), 1u);
    // After detach the reference belongs to raw alone. It has to be adopted again, or the object
    // would outlive the block and live would stay at 1.
    IUnknown* raw = adopted.detach();
    EXPECT_FALSE(adopted);
    EXPECT_EQ(raw, obj);
    adopted = ComPtr<IUnknown>::adopt(raw);
  }
  EXPECT_EQ(live, 0);
}

TEST(ComPtr, AsQueriesAndPutReleasesWhatWasHeld) {
  int live = 0;
  auto browser = makeObject<Browserish>(&live);
  ComPtr<IWebBrowserApp> app = browser.as<IWebBrowserApp>();
  ASSERT_TRUE(app);
  EXPECT_EQ(app.get(), static_cast<IWebBrowserApp*>(browser.get()));
  EXPECT_EQ(browser->refCountForTesting(), 2u);
  EXPECT_FALSE(browser.as<IConnectionPointContainer>());

  ComPtr<IDispatch> disp = browser.as<IDispatch>();
  EXPECT_EQ(browser->refCountForTesting(), 3u);
  // The held reference goes before the new one arrives: 3 drops to 2, and the query brings it back
  // to 3. Without that release the count would read 4.
  ASSERT_EQ(browser->QueryInterface(IID_IDispatch, disp.putVoid()), S_OK);
  EXPECT_EQ(browser->refCountForTesting(), 3u) << "put() released the previous reference";
  app = nullptr;
  disp.reset();
  EXPECT_EQ(browser->refCountForTesting(), 1u);
  browser.reset();
  EXPECT_EQ(live, 0);
}

}  // namespace
}  // namespace vl::com
