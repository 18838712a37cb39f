#include "browser_double.h"

#include "com/webbrowserevents.h"

namespace vl::test {
namespace {

// Reads a string held directly or by reference; a null pointer or any other variant type gives an
// empty string, so callers record the type separately.
std::u16string textOf(const VARIANT* v) {
  if (v == nullptr) return {};
  if (v->vt == VT_BSTR) return std::u16string(vl::com::bstrView(v->bstrVal));
  if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal) return std::u16string(vl::com::bstrView(*v->pbstrVal));
  return {};
}

}  // namespace

// Returns the previous visibility, as ShowWindow does. Every command except SW_HIDE counts as
// visible, even one that minimizes.
bool DoubleWindow::show(int nCmdShow) {
  const bool was = visible_;
  shows.push_back(nCmdShow);
  visible_ = nCmdShow != SW_HIDE;
  return was;
}

bool DoubleWindow::enableScrollBar(UINT wSBflags, UINT wArrows) {
  scrollBarFlags = wSBflags;
  scrollBarArrows = wArrows;
  // Only SB_BOTH together with ESB_DISABLE_BOTH sets this; any other call clears it, including one
  // that disables a single bar.
  scrollBarsDisabled = wSBflags == SB_BOTH && wArrows == ESB_DISABLE_BOTH;
  return true;
}

// Messages are only recorded for the test to inspect; nothing is dispatched.
void DoubleWindow::postMessage(UINT msg, WPARAM wParam, LPARAM lParam) { posted.push_back({msg, wParam, lParam}); }

// IWebBrowserApp as a pointer of its own, as a client across a process boundary holds one
// proxy per interface: its references are the double's, its releases journaled apart.
class BrowserDouble::AppInterface final : public IWebBrowserApp {
 public:
  explicit AppInterface(BrowserDouble* owner) : owner_(owner) {}

  // Forwarding keeps one COM identity: asking this pointer for IUnknown gives the same answer as
  // asking the double.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return owner_->QueryInterface(riid, ppv); }
  STDMETHOD_(ULONG, AddRef)() override { return owner_->AddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    // The note must come first, since the release may destroy the double and this object with it.
    // Calling the owner's Release instead would add a second entry under the name IWebBrowser2.
    owner_->note("Release IWebBrowserApp");
    return owner_->releaseUnjournaled();
  }
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override { return owner_->GetTypeInfoCount(pctinfo); }
  STDMETHOD(GetTypeInfo)(UINT i, LCID lcid, ITypeInfo** pp) override { return owner_->GetTypeInfo(i, lcid, pp); }
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT n, LCID lcid, DISPID* ids) override {
    return owner_->GetIDsOfNames(riid, names, n, lcid, ids);
  }
  STDMETHOD(Invoke)(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO* excep, UINT* argErr) override {
    return owner_->Invoke(id, riid, lcid, flags, params, result, excep, argErr);
  }
  STDMETHOD(GoBack)() override { return owner_->GoBack(); }
  STDMETHOD(GoForward)() override { return owner_->GoForward(); }
  STDMETHOD(Navigate)(BSTR URL, VARIANT* Flags, VARIANT* Target, VARIANT* PostData, VARIANT* Headers) override {
    return owner_->Navigate(URL, Flags, Target, PostData, Headers);
  }
  STDMETHOD(Refresh)() override { return owner_->Refresh(); }
  STDMETHOD(Stop)() override { return owner_->Stop(); }
  STDMETHOD(get_LocationURL)(BSTR* url) override { return owner_->get_LocationURL(url); }
  STDMETHOD(Quit)() override { return owner_->Quit(); }
  STDMETHOD(get_HWND)(SHANDLE_PTR* pHWND) override { return owner_->get_HWND(pHWND); }
  STDMETHOD(get_Visible)(VARIANT_BOOL* p) override { return owner_->get_Visible(p); }
  STDMETHOD(put_Visible)(VARIANT_BOOL v) override { return owner_->put_Visible(v); }
  STDMETHOD(get_StatusBar)(VARIANT_BOOL* p) override { return owner_->get_StatusBar(p); }
  STDMETHOD(put_StatusBar)(VARIANT_BOOL v) override { return owner_->put_StatusBar(v); }
  STDMETHOD(get_ToolBar)(int* p) override { return owner_->get_ToolBar(p); }
  STDMETHOD(put_ToolBar)(int v) override { return owner_->put_ToolBar(v); }
  STDMETHOD(get_MenuBar)(VARIANT_BOOL* p) override { return owner_->get_MenuBar(p); }
  STDMETHOD(put_MenuBar)(VARIANT_BOOL v) override { return owner_->put_MenuBar(v); }

 private:
  // A plain pointer without a reference: the double owns this object through app_, and a counted
  // pointer back would keep both alive forever.
  BrowserDouble* owner_;
};

// The event connection point as the program reaches it: the double's own point, with its
// subscriptions journaled. Its references are the double's and are not journaled.
class BrowserDouble::EventPoint final : public IConnectionPoint {
 public:
  explicit EventPoint(BrowserDouble* owner) : owner_(owner) {}

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // Unlike AppInterface, this does not forward to the double: a connection point is an object of
    // its own and answers for just these two interfaces.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IConnectionPoint)) return E_NOINTERFACE;
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return owner_->AddRef(); }
  STDMETHOD_(ULONG, Release)() override { return owner_->releaseUnjournaled(); }
  STDMETHOD(GetConnectionInterface)(IID* pIID) override { return owner_->events_.GetConnectionInterface(pIID); }
  STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** pp) override {
    return owner_->events_.GetConnectionPointContainer(pp);
  }
  STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) override {
    // Noted before the call is passed on, so an attempt that fails is journaled as well.
    owner_->note("Advise");
    return owner_->events_.Advise(pUnkSink, pdwCookie);
  }
  STDMETHOD(Unadvise)(DWORD dwCookie) override {
    owner_->note("Unadvise");
    return owner_->events_.Unadvise(dwCookie);
  }
  STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) override { return owner_->events_.EnumConnections(ppEnum); }

 private:
  BrowserDouble* owner_;
};

// The helper objects receive this while the double is still being built, so their constructors may
// store the pointer but not call through it. With offerEvents off, events_ exists but is never
// added to the container, so raising events stays possible without a subscriber.
BrowserDouble::BrowserDouble(const BrowserDoubleOptions& options)
    : options_(options),
      events_(this, DIID_DWebBrowserEvents2),
      app_(std::make_unique<AppInterface>(this)),
      eventPoint_(std::make_unique<EventPoint>(this)) {
  if (options_.offerEvents) addConnectionPoint(&events_);
  window_ = std::make_shared<DoubleWindow>(options_.windowRect);
  // The window is held by shared pointer, and the handle made here is the one get_HWND gives out
  // until the destructor has it forgotten.
  hwnd_ = vl::user::createForeignWindow(window_);
}

BrowserDouble::~BrowserDouble() {
  events_.unadviseAll();
  if (hwnd_ != nullptr) vl::user::forgetForeignWindow(hwnd_);
}

void* BrowserDouble::findInterface(REFIID riid) {
  // Handing out app_ and not the double's own base is what gives releases of IWebBrowserApp their
  // separate journal entry. Turning offerBrowserApp off hides IWebBrowser as well, by the next
  // line.
  if (IsEqualIID(riid, IID_IWebBrowserApp)) return options_.offerBrowserApp ? app_.get() : nullptr;
  if (!options_.offerBrowserApp && IsEqualIID(riid, IID_IWebBrowser)) return nullptr;
  if (!options_.offerDispatch && IsEqualIID(riid, IID_IDispatch)) return nullptr;
  return ComObject::findInterface(riid);
}

// Adds an entry such as "Advise", or "Advise: x" when the probe returns x, so a test can see the
// state of the program at that moment. The reference check applies to Advise and Unadvise too, not
// only to releases.
void BrowserDouble::note(const char* what) {
  // The double's last reference going: the test that would read the journal has let go.
  if (!options_.keepJournal || refCountForTesting() <= 1) return;
  std::string entry = what;
  if (options_.probe) entry += ": " + options_.probe();
  journal.push_back(std::move(entry));
}

STDMETHODIMP_(ULONG) BrowserDouble::Release() {
  note("Release IWebBrowser2");
  return releaseUnjournaled();
}

// Gives out the journaling EventPoint in place of events_, with a reference the caller must
// release. Requests for other interfaces, or with events turned off, are left to the base class.
STDMETHODIMP BrowserDouble::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (ppCP == nullptr) return E_POINTER;
  if (!options_.offerEvents || !IsEqualIID(riid, DIID_DWebBrowserEvents2))
    return ConnectionPointContainer::FindConnectionPoint(riid, ppCP);
  *ppCP = eventPoint_.get();
  eventPoint_->AddRef();
  return S_OK;
}

STDMETHODIMP BrowserDouble::GoBack() { return E_NOTIMPL; }
STDMETHODIMP BrowserDouble::GoForward() { return E_NOTIMPL; }
STDMETHODIMP BrowserDouble::Navigate(BSTR, VARIANT*, VARIANT*, VARIANT*, VARIANT*) { return E_NOTIMPL; }
// Raises only the download pair, so a client sees a refresh without BeforeNavigate2 or
// DocumentComplete.
STDMETHODIMP BrowserDouble::Refresh() {
  reload();
  return S_OK;
}
STDMETHODIMP BrowserDouble::Stop() { return S_OK; }
// Succeeds with a null BSTR, which COM treats as an empty string.
STDMETHODIMP BrowserDouble::get_LocationURL(BSTR* LocationURL) {
  if (LocationURL == nullptr) return E_POINTER;
  *LocationURL = nullptr;
  return S_OK;
}

// Only counts the request. The OnQuit event and the closing of the window happen when the test
// calls quit(), so it controls when the browser goes away.
STDMETHODIMP BrowserDouble::Quit() {
  ++quitCalls;
  return S_OK;
}
STDMETHODIMP BrowserDouble::get_HWND(SHANDLE_PTR* pHWND) {
  // Counted before any check, so calls that fail are included.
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
  // Goes through the window, so the change also appears in its list of show commands. Any nonzero
  // value shows it, not just VARIANT_TRUE.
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
  // VT_ILLEGAL marks an argument passed as a null pointer, which keeps it apart from a variant
  // that is present but empty.
  call.urlType = URL ? URL->vt : (VARTYPE)VT_ILLEGAL;
  call.url = textOf(URL);
  call.flagsType = Flags ? Flags->vt : (VARTYPE)VT_ILLEGAL;
  // Flags of any type but VT_I4 are recorded as 0; flagsType tells that case from a real 0.
  call.flags = (Flags && Flags->vt == VT_I4) ? Flags->lVal : 0;
  call.targetType = TargetFrameName ? TargetFrameName->vt : (VARTYPE)VT_ILLEGAL;
  // True only for a string variant holding a null BSTR; a missing argument gives false.
  call.targetNull = TargetFrameName && TargetFrameName->vt == VT_BSTR && TargetFrameName->bstrVal == nullptr;
  call.postType = PostData ? PostData->vt : (VARTYPE)VT_ILLEGAL;
  call.headersType = Headers ? Headers->vt : (VARTYPE)VT_ILLEGAL;
  call.headersNull = Headers && Headers->vt == VT_BSTR && Headers->bstrVal == nullptr;
  // Recorded before the configured failure is returned, so a refused navigation can still be
  // inspected; it raises no events and is not queued.
  navigateCalls.push_back(call);
  if (FAILED(options_.navigateResult)) return options_.navigateResult;
  // Raised before the call returns, as the browser does for its client.
  beforeNavigate2(self(), call.url, nullptr);
  downloadBegin();
  // Left for settle(), which finishes the load once the client's call has returned.
  pending_.push_back(call.url);
  return S_OK;
}

// Creates frames up to n on first use, so frame(2) on an empty list makes three. The same n gives
// the same object each time, which lets a client match a frame's events by pointer. The pointer is
// borrowed from frames_, and n must not be negative.
IDispatch* BrowserDouble::frame(int n) {
  while ((int)frames_.size() <= n) frames_.push_back(vl::com::ComPtr<IDispatch>::adopt(new vl::com::FrameDispatch));
  return frames_[n].get();
}

HRESULT BrowserDouble::beforeNavigate2(IDispatch* object, const std::u16string& url, const std::string* postData,
                                       const std::u16string& headers, const std::u16string& targetFrame) {
  vl::com::DispParamsBuilder args;
  // A null postData means no post data at all, which is kept apart from an empty body.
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

// Raises the event while the window is still open, then closes it. The result is that of the
// event, not of the closing.
HRESULT BrowserDouble::quit() {
  DISPPARAMS none{};
  const HRESULT hr = events_.raise(DISPID_ONQUIT, &none);
  window_->close();
  return hr;
}

// Plays a whole page load in one call, as if the user had followed a link: nothing is added to
// navigateCalls or left for settle().
void BrowserDouble::navigatePage(const std::u16string& url, const std::string* postData, const std::u16string& headers) {
  beforeNavigate2(self(), url, postData, headers, u"");
  downloadBegin();
  downloadEnd();
  documentComplete(self(), url);
}

// Both events carry the frame's own dispatch and not the double's, which is how a client tells a
// frame from the top page. No download events are raised.
void BrowserDouble::navigateFrame(int n, const std::u16string& url, const std::u16string& targetFrame) {
  beforeNavigate2(frame(n), url, nullptr, u"", targetFrame);
  documentComplete(frame(n), url);
}

void BrowserDouble::reload() {
  downloadBegin();
  downloadEnd();
}

void BrowserDouble::settle() {
  // The list is taken over first, because a sink may navigate again during these events; that load
  // then waits for the next settle() and does not disturb the loop.
  auto pending = std::move(pending_);
  pending_.clear();
  for (const auto& url : pending) {
    downloadEnd();
    documentComplete(self(), url);
  }
}

// The creator captures this, so the object has to stay in place while the class is registered. It
// reads options_ on each creation, so later changes to them affect the next browser.
ScopedBrowserDouble::ScopedBrowserDouble(BrowserDoubleOptions options)
    : options_(options),
      registration_(CLSID_InternetExplorer,
                    vl::com::ClassCreator([this](REFIID riid, void** ppv) -> HRESULT {
                      // Counts attempts, including those that end in the configured failure.
                      ++creations_;
                      if (FAILED(options_.createResult)) return options_.createResult;
                      auto* d = new BrowserDouble(options_);
                      // Keeps a reference of its own, so the test can still read the records after
                      // the client has let go. A further creation replaces it, leaving only the
                      // newest double reachable.
                      last_ = vl::com::ComPtr<BrowserDouble>(d);
                      const HRESULT hr = d->QueryInterface(riid, ppv);
                      // Gives up the reference from new; the client's reference, if QueryInterface
                      // succeeded, and last_ remain.
                      d->Release();
                      return hr;
                    }),
                    CLSCTX_LOCAL_SERVER) {}

ScopedBrowserDouble::~ScopedBrowserDouble() = default;

// Leaves out the reference held by last_: a count of 3 means 2 outside. References taken through
// AppInterface or EventPoint are included, since they count on the double.
ULONG ScopedBrowserDouble::outsideRefs() const {
  if (!last_) return 0;
  return last_->refCountForTesting() - 1;
}

}  // namespace vl::test
