#include "browser_double.h"

#include "com/webbrowserevents.h"

namespace vl::test {
namespace {

std::u16string textOf(const VARIANT* v) {
  if (v == nullptr) return {};
  if (v->vt == VT_BSTR) return std::u16string(vl::com::bstrView(v->bstrVal));
  if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal) return std::u16string(vl::com::bstrView(*v->pbstrVal));
  return {};
}

}  // namespace

bool DoubleWindow::show(int nCmdShow) {
  const bool was = visible_;
  shows.push_back(nCmdShow);
  visible_ = nCmdShow != SW_HIDE;
  return was;
}

bool DoubleWindow::enableScrollBar(UINT wSBflags, UINT wArrows) {
  scrollBarFlags = wSBflags;
  scrollBarArrows = wArrows;
  scrollBarsDisabled = wSBflags == SB_BOTH && wArrows == ESB_DISABLE_BOTH;
  return true;
}

void DoubleWindow::postMessage(UINT msg, WPARAM wParam, LPARAM lParam) { posted.push_back({msg, wParam, lParam}); }

BrowserDouble::BrowserDouble(const BrowserDoubleOptions& options)
    : options_(options), events_(this, DIID_DWebBrowserEvents2) {
  if (options_.offerEvents) addConnectionPoint(&events_);
  window_ = std::make_shared<DoubleWindow>(options_.windowRect);
  hwnd_ = vl::user::createForeignWindow(window_);
}

BrowserDouble::~BrowserDouble() {
  events_.unadviseAll();
  if (hwnd_ != nullptr) vl::user::forgetForeignWindow(hwnd_);
}

void* BrowserDouble::findInterface(REFIID riid) {
  if (!options_.offerBrowserApp && (IsEqualIID(riid, IID_IWebBrowserApp) || IsEqualIID(riid, IID_IWebBrowser)))
    return nullptr;
  return ComObject::findInterface(riid);
}

STDMETHODIMP BrowserDouble::GoBack() { return E_NOTIMPL; }
STDMETHODIMP BrowserDouble::GoForward() { return E_NOTIMPL; }
STDMETHODIMP BrowserDouble::Navigate(BSTR, VARIANT*, VARIANT*, VARIANT*, VARIANT*) { return E_NOTIMPL; }
STDMETHODIMP BrowserDouble::Refresh() {
  reload();
  return S_OK;
}
STDMETHODIMP BrowserDouble::Stop() { return S_OK; }
STDMETHODIMP BrowserDouble::get_LocationURL(BSTR* LocationURL) {
  if (LocationURL == nullptr) return E_POINTER;
  *LocationURL = nullptr;
  return S_OK;
}

STDMETHODIMP BrowserDouble::Quit() {
  ++quitCalls;
  return S_OK;
}
STDMETHODIMP BrowserDouble::get_HWND(SHANDLE_PTR* pHWND) {
  ++hwndCalls;
  if (pHWND == nullptr) return E_POINTER;
  if (FAILED(options_.hwndResult)) {
    *pHWND = 0;
    return options_.hwndResult;
  }
  *pHWND = (SHANDLE_PTR)hwnd_;
  return S_OK;
}
STDMETHODIMP BrowserDouble::get_Visible(VARIANT_BOOL* pBool) {
  if (pBool == nullptr) return E_POINTER;
  *pBool = window_->isVisible() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
STDMETHODIMP BrowserDouble::put_Visible(VARIANT_BOOL Value) {
  window_->show(Value ? SW_SHOW : SW_HIDE);
  return S_OK;
}
STDMETHODIMP BrowserDouble::get_StatusBar(VARIANT_BOOL* pBool) {
  if (pBool == nullptr) return E_POINTER;
  *pBool = statusBar;
  return S_OK;
}
STDMETHODIMP BrowserDouble::put_StatusBar(VARIANT_BOOL Value) {
  statusBar = Value;
  return S_OK;
}
STDMETHODIMP BrowserDouble::get_ToolBar(int* Value) {
  if (Value == nullptr) return E_POINTER;
  *Value = toolBar;
  return S_OK;
}
STDMETHODIMP BrowserDouble::put_ToolBar(int Value) {
  toolBar = Value;
  return S_OK;
}
STDMETHODIMP BrowserDouble::get_MenuBar(VARIANT_BOOL* Value) {
  if (Value == nullptr) return E_POINTER;
  *Value = menuBar;
  return S_OK;
}
STDMETHODIMP BrowserDouble::put_MenuBar(VARIANT_BOOL Value) {
  menuBar = Value;
  return S_OK;
}

STDMETHODIMP BrowserDouble::Navigate2(VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData,
                                      VARIANT* Headers) {
  NavigateCall call{};
  call.urlType = URL ? URL->vt : (VARTYPE)VT_ILLEGAL;
  call.url = textOf(URL);
  call.flagsType = Flags ? Flags->vt : (VARTYPE)VT_ILLEGAL;
  call.flags = (Flags && Flags->vt == VT_I4) ? Flags->lVal : 0;
  call.targetType = TargetFrameName ? TargetFrameName->vt : (VARTYPE)VT_ILLEGAL;
  call.targetNull = TargetFrameName && TargetFrameName->vt == VT_BSTR && TargetFrameName->bstrVal == nullptr;
  call.postType = PostData ? PostData->vt : (VARTYPE)VT_ILLEGAL;
  call.headersType = Headers ? Headers->vt : (VARTYPE)VT_ILLEGAL;
  call.headersNull = Headers && Headers->vt == VT_BSTR && Headers->bstrVal == nullptr;
  navigateCalls.push_back(call);
  if (FAILED(options_.navigateResult)) return options_.navigateResult;
  // Raised before the call returns, as the browser does for its client.
  beforeNavigate2(self(), call.url, nullptr);
  downloadBegin();
  pending_.push_back(call.url);
  return S_OK;
}

IDispatch* BrowserDouble::frame(int n) {
  while ((int)frames_.size() <= n) frames_.push_back(vl::com::ComPtr<IDispatch>::adopt(new vl::com::FrameDispatch));
  return frames_[n].get();
}

HRESULT BrowserDouble::beforeNavigate2(IDispatch* object, const std::u16string& url, const std::string* postData,
                                       const std::u16string& headers, const std::u16string& targetFrame) {
  vl::com::DispParamsBuilder args;
  VARIANT post = vl::com::makePostDataVariant(postData ? std::optional<std::string_view>(*postData) : std::nullopt);
  vl::com::addBeforeNavigate2Args(args, object, url, 0, targetFrame, post, headers);
  return events_.raise(DISPID_BEFORENAVIGATE2, args.params());
}

HRESULT BrowserDouble::documentComplete(IDispatch* object, const std::u16string& url) {
  vl::com::DispParamsBuilder args;
  vl::com::addDocumentCompleteArgs(args, object, url);
  return events_.raise(DISPID_DOCUMENTCOMPLETE, args.params());
}

HRESULT BrowserDouble::downloadBegin() {
  DISPPARAMS none{};
  return events_.raise(DISPID_DOWNLOADBEGIN, &none);
}

HRESULT BrowserDouble::downloadEnd() {
  DISPPARAMS none{};
  return events_.raise(DISPID_DOWNLOADEND, &none);
}

HRESULT BrowserDouble::quit() {
  DISPPARAMS none{};
  const HRESULT hr = events_.raise(DISPID_ONQUIT, &none);
  window_->close();
  return hr;
}

void BrowserDouble::navigatePage(const std::u16string& url, const std::string* postData, const std::u16string& headers) {
  beforeNavigate2(self(), url, postData, headers, u"");
  downloadBegin();
  downloadEnd();
  documentComplete(self(), url);
}

void BrowserDouble::navigateFrame(int n, const std::u16string& url, const std::u16string& targetFrame) {
  beforeNavigate2(frame(n), url, nullptr, u"", targetFrame);
  documentComplete(frame(n), url);
}

void BrowserDouble::reload() {
  downloadBegin();
  downloadEnd();
}

void BrowserDouble::settle() {
  auto pending = std::move(pending_);
  pending_.clear();
  for (const auto& url : pending) {
    downloadEnd();
    documentComplete(self(), url);
  }
}

ScopedBrowserDouble::ScopedBrowserDouble(BrowserDoubleOptions options)
    : options_(options),
      registration_(CLSID_InternetExplorer,
                    vl::com::ClassCreator([this](REFIID riid, void** ppv) -> HRESULT {
                      ++creations_;
                      if (FAILED(options_.createResult)) return options_.createResult;
                      auto* d = new BrowserDouble(options_);
                      last_ = vl::com::ComPtr<BrowserDouble>(d);
                      const HRESULT hr = d->QueryInterface(riid, ppv);
                      d->Release();
                      return hr;
                    }),
                    CLSCTX_LOCAL_SERVER) {}

ScopedBrowserDouble::~ScopedBrowserDouble() = default;

ULONG ScopedBrowserDouble::outsideRefs() const {
  if (!last_) return 0;
  return last_->refCountForTesting() - 1;
}

}  // namespace vl::test
