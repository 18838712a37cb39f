#include <gtest/gtest.h>

#include <thread>

#include "com/comobject.h"
#include "com/exdisp.h"
#include "com/objbase.h"
#include "test_objects.h"

namespace vl::com {
namespace {

using testing::Plain;
using testing::RecordingSink;

const CLSID kTestClass = {0x6d1f0a3e, 0x1111, 0x4c3b, {0x9a, 0x11, 0x52, 0x6c, 0x3e, 0x0d, 0x01, 0x01}};

class ComInit {
 public:
  explicit ComInit(DWORD model = COINIT_APARTMENTTHREADED) : hr_(CoInitializeEx(nullptr, model)) {}
  ~ComInit() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  HRESULT hr() const { return hr_; }

 private:
  HRESULT hr_;
};

TEST(CoInitialize, CountsPerThreadAndBalances) {
  ASSERT_FALSE(isInitialized());
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);

  std::thread other([] {
    EXPECT_FALSE(isInitialized()) << "another thread starts uninitialised";
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "and may pick its own model";
    CoUninitialize();
  });
  other.join();

  CoUninitialize();
  CoUninitialize();
  EXPECT_TRUE(isInitialized()) << "three initialisations need three uninitialisations";
  CoUninitialize();
  EXPECT_FALSE(isInitialized());
  CoUninitialize();  // one too many does nothing
  EXPECT_EQ(CoInitialize(nullptr), S_OK) << "a balanced thread starts again from S_OK";
  CoUninitialize();
  int reserved = 0;
  EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
  EXPECT_FALSE(isInitialized());
}

// Counts how often it is asked, and creates RecordingSinks.
class CountingFactory final : public ComObject<IClassFactory> {
 public:
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) override {
    ++created;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto sink = makeObject<RecordingSink>();
    return sink->QueryInterface(riid, ppv);
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }
  int created = 0;
};

TEST(CoCreateInstance, CreatesThroughTheRegisteredFactory) {
  ComInit init;
  auto factory = makeObject<CountingFactory>();
  ScopedClassRegistration reg(kTestClass, factory.get(), CLSCTX_LOCAL_SERVER);
  ASSERT_TRUE(reg);
  EXPECT_EQ(factory->refCountForTesting(), 2u) << "the registry holds a reference";

  ComPtr<IDispatch> disp;
  ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, disp.putVoid()), S_OK);
  ASSERT_TRUE(disp);
  EXPECT_EQ(testing::refCount(disp.get()), 1u) << "the caller gets the only reference";
  EXPECT_EQ(factory->created, 1);

  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IWebBrowser2, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);

  reg.reset();
  EXPECT_EQ(factory->refCountForTesting(), 1u);
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, &p), REGDB_E_CLASSNOTREG);
}

TEST(CoCreateInstance, FailurePaths) {
  auto plainCreator = [](REFIID riid, void** ppv) { return makeObject<Plain>()->QueryInterface(riid, ppv); };
  ScopedClassRegistration reg(kTestClass, plainCreator, CLSCTX_INPROC_SERVER);
  void* p = reinterpret_cast<void*>(0x1);

  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, &p), CO_E_NOTINITIALIZED);
  EXPECT_EQ(p, nullptr);

  ComInit init;
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(CoCreateInstance(CLSID_InternetExplorer, nullptr, CLSCTX_LOCAL_SERVER, IID_IWebBrowser2, &p),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(-2147221164, REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG)
      << "registered for another context only";
  auto outer = makeObject<Plain>();
  EXPECT_EQ(CoCreateInstance(kTestClass, outer.get(), CLSCTX_ALL, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, 0, IID_IUnknown, &p), E_INVALIDARG);

  ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();
}

TEST(ClassRegistry, LatestRegistrationWinsAndUnregisteringUncoversTheEarlier) {
  ComInit init;
  int which = 0;
  auto creator = [&which](int id) {
    return [&which, id](REFIID riid, void** ppv) {
      which = id;
      return makeObject<Plain>()->QueryInterface(riid, ppv);
    };
  };
  ScopedClassRegistration first(kTestClass, creator(1));
  ScopedClassRegistration second(kTestClass, creator(2));
  ASSERT_NE(first.cookie(), second.cookie());

  auto create = [] {
    ComPtr<IUnknown> u;
    return CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, u.putVoid());
  };
  EXPECT_EQ(create(), S_OK);
  EXPECT_EQ(which, 2);
  const DWORD secondCookie = second.cookie();
  second.reset();
  EXPECT_EQ(create(), S_OK);
  EXPECT_EQ(which, 1);
  EXPECT_EQ(unregisterClass(secondCookie), E_INVALIDARG) << "a cookie is good once";
  EXPECT_EQ(registerClass(kTestClass, static_cast<IClassFactory*>(nullptr)), 0u);
  EXPECT_EQ(registerClass(kTestClass, ClassCreator{}), 0u);
  first.reset();
  EXPECT_EQ(create(), REGDB_E_CLASSNOTREG);
}

TEST(ClassRegistry, AFactoryMayRegisterWhileCreating) {
  ComInit init;
  const CLSID kOther = {0x6d1f0a3e, 0x2222, 0x4c3b, {0x9a, 0x11, 0x52, 0x6c, 0x3e, 0x0d, 0x01, 0x02}};
  ScopedClassRegistration nested;
  ScopedClassRegistration outer(kTestClass, [&](REFIID riid, void** ppv) {
    nested = ScopedClassRegistration(kOther, [](REFIID r, void** p) { return makeObject<Plain>()->QueryInterface(r, p); });
    return makeObject<Plain>()->QueryInterface(riid, ppv);
  });
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, a.putVoid()), S_OK);
  EXPECT_EQ(CoCreateInstance(kOther, nullptr, CLSCTX_ALL, IID_IUnknown, b.putVoid()), S_OK);
}

}  // namespace
}  // namespace vl::com
