#include "browser_double.h"

#include <exdispid.h>
#include <olectl.h>

#include <algorithm>

namespace vl::wintest {
namespace {

const char kWindowClass[] = "VellocTestBrowser";
const DWORD kCookie = 0x5EC;

// A frame's object: an IDispatch with nothing behind it but its identity.
class FrameObject final : public IDispatch {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  ULONG refs_ = 1;
};

VARIANT dispatchVariant(IDispatch* object) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = object;  // by value and not counted: the caller keeps the object alive
  return v;
}

// The post data as Internet Explorer hands it over: the body's bytes and one zero byte.
VARIANT postDataVariant(const std::optional<std::string>& body) {
  VARIANT v;
  VariantInit(&v);
  if (!body) return v;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(body->size() + 1));
  void* data = nullptr;
  SafeArrayAccessData(array, &data);
  std::copy(body->begin(), body->end(), static_cast<char*>(data));
  static_cast<char*>(data)[body->size()] = 0;
  SafeArrayUnaccessData(array);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = array;
  return v;
}

}  // namespace

VARIANT bstrVariant(const std::wstring& text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return v;
}

VARIANT byRef(VARIANT* target) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = target;
  return v;
}

BrowserDouble::BrowserDouble(const BrowserDoubleOptions& options) : options_(options) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &BrowserDouble::windowProc;
  wc.hInstance = ::GetModuleHandleA(nullptr);
  wc.lpszClassName = kWindowClass;
  wc.hbrBackground = (HBRUSH)::GetStockObject(WHITE_BRUSH);
  ::RegisterClassA(&wc);  // a second registration fails harmlessly
  const RECT& r = options_.windowRect;
  hwnd_ = ::CreateWindowExA(0, kWindowClass, "Browser double", WS_OVERLAPPEDWINDOW, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
  ::SetWindowLongPtrA(hwnd_, GWLP_USERDATA, (LONG_PTR)this);
}

BrowserDouble::~BrowserDouble() {
  if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
  for (IDispatch* f : frames_) f->Release();
  if (sink_ != nullptr) sink_->Release();
}

LRESULT CALLBACK BrowserDouble::windowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<BrowserDouble*>(::GetWindowLongPtrA(hWnd, GWLP_USERDATA));
  if (self != nullptr && (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP)) self->clicks.emplace_back(msg, lParam);
  return ::DefWindowProcA(hWnd, msg, wParam, lParam);
}

STDMETHODIMP BrowserDouble::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IWebBrowser) || IsEqualIID(riid, IID_IWebBrowserApp) ||
      IsEqualIID(riid, IID_IWebBrowser2)) {
    *ppv = static_cast<IWebBrowser2*>(this);
  } else if (IsEqualIID(riid, IID_IDispatch)) {
    if (!options_.offerDispatch) return E_NOINTERFACE;
    *ppv = static_cast<IWebBrowser2*>(this);
  } else if (IsEqualIID(riid, IID_IConnectionPointContainer)) {
    *ppv = static_cast<IConnectionPointContainer*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) BrowserDouble::AddRef() { return ++refs_; }

STDMETHODIMP_(ULONG) BrowserDouble::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP BrowserDouble::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo) *pctinfo = 0;
  return S_OK;
}
STDMETHODIMP BrowserDouble::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo) *ppTInfo = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP BrowserDouble::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }
STDMETHODIMP BrowserDouble::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

STDMETHODIMP BrowserDouble::Quit() {
  ++quitCalls;
  journal.push_back("Quit");
  return S_OK;
}

STDMETHODIMP BrowserDouble::get_HWND(SHANDLE_PTR* pHWND) {
  journal.push_back("get_HWND");
  if (pHWND == nullptr) return E_POINTER;
  if (FAILED(options_.hwndResult)) return options_.hwndResult;
  *pHWND = (SHANDLE_PTR)hwnd_;
  return S_OK;
}

STDMETHODIMP BrowserDouble::put_StatusBar(VARIANT_BOOL Value) {
  journal.push_back("put_StatusBar " + std::to_string(Value));
  return S_OK;
}
STDMETHODIMP BrowserDouble::put_ToolBar(int Value) {
  journal.push_back("put_ToolBar " + std::to_string(Value));
  return S_OK;
}
STDMETHODIMP BrowserDouble::put_MenuBar(VARIANT_BOOL Value) {
  journal.push_back("put_MenuBar " + std::to_string(Value));
  return S_OK;
}

STDMETHODIMP BrowserDouble::Navigate2(VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData,
                                      VARIANT* Headers) {
  journal.push_back("Navigate2");
  Navigate2Call c;
  if (URL) {
    c.urlType = URL->vt;
    if (URL->vt == VT_BSTR && URL->bstrVal) c.url.assign(URL->bstrVal, SysStringLen(URL->bstrVal));
  }
  if (Flags) {
    c.flagsType = Flags->vt;
    if (Flags->vt == VT_I4) c.flags = Flags->lVal;
  }
  if (TargetFrameName) {
    c.targetType = TargetFrameName->vt;
    c.targetNull = TargetFrameName->vt == VT_BSTR && TargetFrameName->bstrVal == nullptr;
  }
  if (PostData) c.postType = PostData->vt;
  if (Headers) {
    c.headersType = Headers->vt;
    c.headersNull = Headers->vt == VT_BSTR && Headers->bstrVal == nullptr;
  }
  navigations.push_back(c);
  return options_.navigateResult;
}

STDMETHODIMP BrowserDouble::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  if (ppEnum) *ppEnum = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP BrowserDouble::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (ppCP == nullptr) return E_POINTER;
  *ppCP = nullptr;
  if (!IsEqualIID(riid, DIID_DWebBrowserEvents2)) return CONNECT_E_NOCONNECTION;
  *ppCP = static_cast<IConnectionPoint*>(this);
  AddRef();
  return S_OK;
}

STDMETHODIMP BrowserDouble::GetConnectionInterface(IID* pIID) {
  if (pIID == nullptr) return E_POINTER;
  *pIID = DIID_DWebBrowserEvents2;
  return S_OK;
}

STDMETHODIMP BrowserDouble::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (ppCPC == nullptr) return E_POINTER;
  *ppCPC = static_cast<IConnectionPointContainer*>(this);
  AddRef();
  return S_OK;
}

STDMETHODIMP BrowserDouble::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  journal.push_back("Advise");
  if (pUnkSink == nullptr || pdwCookie == nullptr) return E_POINTER;
  if (options_.refuseAdvise || sink_ != nullptr) return CONNECT_E_CANNOTCONNECT;
  IDispatch* sink = nullptr;
  if (FAILED(pUnkSink->QueryInterface(IID_IDispatch, (void**)&sink))) return CONNECT_E_CANNOTCONNECT;
  sink_ = sink;
  *pdwCookie = kCookie;
  return S_OK;
}

STDMETHODIMP BrowserDouble::Unadvise(DWORD dwCookie) {
  journal.push_back("Unadvise");
  if (sink_ == nullptr || dwCookie != kCookie) return CONNECT_E_NOCONNECTION;
  IDispatch* sink = sink_;
  sink_ = nullptr;
  sink->Release();
  return S_OK;
}

STDMETHODIMP BrowserDouble::EnumConnections(IEnumConnections** ppEnum) {
  if (ppEnum) *ppEnum = nullptr;
  return E_NOTIMPL;
}

IDispatch* BrowserDouble::frame(int index) {
  while (static_cast<int>(frames_.size()) <= index) frames_.push_back(new FrameObject);
  return frames_[static_cast<size_t>(index)];
}

HRESULT BrowserDouble::raise(DISPID dispid, std::vector<VARIANT> args, UINT* argErr) {
  if (sink_ == nullptr) return S_FALSE;
  // rgvarg holds the arguments last first.
  std::reverse(args.begin(), args.end());
  DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  // The sink may end the subscription from its handler (OnQuit): keep it for the call.
  IDispatch* sink = sink_;
  sink->AddRef();
  const HRESULT hr = sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, argErr);
  sink->Release();
  return hr;
}

HRESULT BrowserDouble::beforeNavigate2(IDispatch* object, const std::wstring& url,
                                       const std::optional<std::string>& postData, const std::wstring& headers,
                                       const std::wstring& target) {
  VARIANT vUrl = bstrVariant(url);
  VARIANT vFlags;
  VariantInit(&vFlags);
  vFlags.vt = VT_I4;
  vFlags.lVal = 0;
  VARIANT vTarget = bstrVariant(target);
  VARIANT vBody = postDataVariant(postData);
  VARIANT vPost = byRef(&vBody);
  VARIANT vHeaders = bstrVariant(headers);
  VARIANT_BOOL cancel = VARIANT_FALSE;
  VARIANT vCancel;
  VariantInit(&vCancel);
  vCancel.vt = VT_BYREF | VT_BOOL;
  vCancel.pboolVal = &cancel;
  const HRESULT hr = raise(DISPID_BEFORENAVIGATE2, {dispatchVariant(object), byRef(&vUrl), byRef(&vFlags),
                                                    byRef(&vTarget), byRef(&vPost), byRef(&vHeaders), vCancel});
  VariantClear(&vUrl);
  VariantClear(&vTarget);
  VariantClear(&vBody);
  VariantClear(&vHeaders);
  return hr;
}

HRESULT BrowserDouble::documentComplete(IDispatch* object, const std::wstring& url) {
  VARIANT vUrl = bstrVariant(url);
  const HRESULT hr = raise(DISPID_DOCUMENTCOMPLETE, {dispatchVariant(object), byRef(&vUrl)});
  VariantClear(&vUrl);
  return hr;
}

HRESULT BrowserDouble::downloadBegin() { return raise(DISPID_DOWNLOADBEGIN, {}); }
HRESULT BrowserDouble::downloadEnd() { return raise(DISPID_DOWNLOADCOMPLETE, {}); }
HRESULT BrowserDouble::quit() { return raise(DISPID_ONQUIT, {}); }

void BrowserDouble::navigatePage(const std::wstring& url, const std::optional<std::string>& postData,
                                 const std::wstring& headers) {
  beforeNavigate2(self(), url, postData, headers);
  downloadBegin();
  downloadEnd();
  documentComplete(self(), url);
}

void BrowserDouble::navigateFrame(int index, const std::wstring& url, const std::wstring& target) {
  beforeNavigate2(frame(index), url, std::nullopt, L"", target);
  documentComplete(frame(index), url);
}

void BrowserDouble::reload() {
  downloadBegin();
  downloadEnd();
}

void BrowserDouble::settle() {
  // Navigate2 was counted by the program before it subscribed: only its end arrives.
  downloadEnd();
  documentComplete(self(), navigations.empty() ? L"" : navigations.back().url);
}

void BrowserDouble::closeWindow() {
  if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
}

// ---------------------------------------------------------------------------------------------

class ScopedBrowserDouble::Factory final : public IClassFactory {
 public:
  explicit Factory(const BrowserDoubleOptions& options) : options_(options) {}
  ~Factory() {
    if (last_ != nullptr) last_->Release();
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Owned by the scope; COM's references only count.
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override { return --refs_; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* browser = new BrowserDouble(options_);
    const HRESULT hr = browser->QueryInterface(riid, ppv);
    if (SUCCEEDED(hr)) {
      if (last_ != nullptr) last_->Release();
      last_ = browser;  // the creation's own reference, kept for the test
    } else {
      browser->Release();
    }
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

  BrowserDouble* last_ = nullptr;

 private:
  BrowserDoubleOptions options_;
  ULONG refs_ = 0;
};

ScopedBrowserDouble::ScopedBrowserDouble(const BrowserDoubleOptions& options) : factory_(new Factory(options)) {
  registered_ = CoRegisterClassObject(CLSID_InternetExplorer, factory_, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                      &cookie_);
}

ScopedBrowserDouble::~ScopedBrowserDouble() {
  if (SUCCEEDED(registered_)) CoRevokeClassObject(cookie_);
  delete factory_;
}

BrowserDouble* ScopedBrowserDouble::last() const { return factory_->last_; }

}  // namespace vl::wintest
