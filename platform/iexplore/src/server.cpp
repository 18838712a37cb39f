// The browser object: IWebBrowser2 and the DWebBrowserEvents2 connection point over one
// Engine, whichever the executable registered. The engine queues its events; they are raised to the subscribers from the
// loop (the pipe's watch, or a message posted after a call), never from inside a call, except
// that Navigate2 raises its own BeforeNavigate2 and DownloadBegin before it returns.
#include "iexplore/server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "base/codepage.h"
#include "com/comobject.h"
#include "com/connectionpoint.h"
#include "com/dispparams.h"
#include "com/nomembers.h"
#include "com/objbase.h"
#include "com/webbrowserevents.h"
#include "user/foreign.h"
#include "user/loop.h"
#include "user/winuser.h"

namespace vl::iexplore {
namespace {

EngineOptions& serverOptions() {
  static EngineOptions options;
  return options;
}

// The engine the executable registered the server with.
EngineLauncher& serverLauncher() {
  static EngineLauncher launcher;
  return launcher;
}

class Browser;

// The browser's top-level window as the window system sees it.
class BrowserWindow final : public vl::user::ForeignWindowProvider {
 public:
  explicit BrowserWindow(Browser* owner) : owner_(owner) {}
  void detach() { owner_ = nullptr; }

  bool exists() override;
  RECT windowRect() override;
  bool show(int nCmdShow) override;
  bool enableScrollBar(UINT wSBflags, UINT wArrows) override;
  void postMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool isVisible() override { return exists(); }
  bool moveWindow(const RECT& r) override;

 private:
  Browser* owner_;
};

const char kPumpClass[] = "VellocBrowserEvents";
const UINT kDeliverMessage = WM_APP + 1;
const UINT_PTR kHoldTimer = 1;

class Browser final
    : public vl::com::WithoutDispatchMembers<vl::com::ComObject<IWebBrowser2, vl::com::ConnectionPointContainer>>,
      private EngineListener {
 public:
  explicit Browser(std::unique_ptr<Engine> engine)
      : engine_(std::move(engine)), events_(this, DIID_DWebBrowserEvents2) {
    addConnectionPoint(&events_);
    window_ = std::make_shared<BrowserWindow>(this);
    hwnd_ = vl::user::createForeignWindow(window_);
    pump_ = ::CreateWindowExA(0, kPumpClass, "", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ::SetWindowLongPtrA(pump_, GWLP_USERDATA, (LONG_PTR)this);
    vl::user::watchFd(engine_->readFd(), [this] {
      AddRef();  // a subscriber may let go of the browser while its events are raised
      engine_->onReadable();
      deliver();
      Release();
    });
    // Reaped as soon as it ends, so that no zombie stays while the tool runs on.
    if (engine_->processFd() >= 0) {
      vl::user::watchFd(engine_->processFd(), [this] {
        vl::user::unwatchFd(engine_->processFd());
        engine_->onProcessEnded();
      });
    }
  }

  Engine& engine() { return *engine_; }

  // IWebBrowser
  STDMETHOD(GoBack)() override { return simple(&Engine::goBack); }
  STDMETHOD(GoForward)() override { return simple(&Engine::goForward); }
  STDMETHOD(Navigate)(BSTR URL, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
    return navigateTo(vl::base::utf16ToUtf8(vl::com::bstrView(URL)));
  }
  STDMETHOD(Refresh)() override { return simple(&Engine::reload); }
  STDMETHOD(Stop)() override { return simple(&Engine::stop); }
  STDMETHOD(get_LocationURL)(BSTR* LocationURL) override {
    if (LocationURL == nullptr) return E_POINTER;
    *LocationURL = vl::com::allocBstr(vl::base::utf8ToUtf16(location_));
    return S_OK;
  }
  // IWebBrowserApp
  STDMETHOD(Quit)() override {
    // The one way the automation client asks the browser itself to close.
    if (engine_->ended()) return S_OK;
    return engine_->close() ? S_OK : E_FAIL;
  }
  STDMETHOD(get_HWND)(SHANDLE_PTR* pHWND) override {
    if (pHWND == nullptr) return E_POINTER;
    *pHWND = (SHANDLE_PTR)hwnd_;
    return engine_->ended() ? E_FAIL : S_OK;
  }
  STDMETHOD(get_Visible)(VARIANT_BOOL* v) override {
    if (v == nullptr) return E_POINTER;
    *v = engine_->windowExists() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  STDMETHOD(put_Visible)(VARIANT_BOOL v) override {
    if (v != VARIANT_FALSE) engine_->showNormal();
    schedule();
    return S_OK;
  }
  // A browser's normal window always has its bars; the settings are kept and reported back.
  STDMETHOD(get_StatusBar)(VARIANT_BOOL* v) override { return report(v, statusBar_); }
  STDMETHOD(put_StatusBar)(VARIANT_BOOL v) override {
    statusBar_ = v;
    return S_OK;
  }
  STDMETHOD(get_ToolBar)(int* v) override {
    if (v == nullptr) return E_POINTER;
    *v = toolBar_;
    return S_OK;
  }
  STDMETHOD(put_ToolBar)(int v) override {
    toolBar_ = v;
    return S_OK;
  }
  STDMETHOD(get_MenuBar)(VARIANT_BOOL* v) override { return report(v, menuBar_); }
  STDMETHOD(put_MenuBar)(VARIANT_BOOL v) override {
    menuBar_ = v;
    return S_OK;
  }
  // IWebBrowser2
  STDMETHOD(Navigate2)(VARIANT* URL, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
    const VARIANT* v = URL;
    if (v != nullptr && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
    if (v == nullptr) return E_INVALIDARG;
    BSTR text = nullptr;
    if (v->vt == VT_BSTR) text = v->bstrVal;
    else if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal) text = *v->pbstrVal;
    else return E_INVALIDARG;
    // The URL is CP949 text on the program's side; as UTF-16 here it converts losslessly.
    return navigateTo(vl::base::utf16ToUtf8(vl::com::bstrView(text)));
  }

  // The window's side.
  bool windowExists() { return !engine_->ended() && engine_->windowExists(); }
  RECT windowRect() {
    auto b = engine_->windowBounds();
    schedule();
    if (b) lastBounds_ = RECT{b->left, b->top, b->left + b->width, b->top + b->height};
    return lastBounds_;
  }
  bool showNormal() {
    const bool was = windowExists();
    engine_->showNormal();
    schedule();
    return was;
  }
  bool hideScrollBars() {
    const bool ok = engine_->hideScrollBars();
    schedule();
    return ok;
  }
  void click(int x, int y) {
    // A posted click: it lands once the browser has told where its page's viewport sits.
    engine_->clickInWindow(x, y);
    schedule();
  }
  bool moveTo(const RECT& r) {
    const bool ok = engine_->moveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
    schedule();
    return ok;
  }

  static LRESULT CALLBACK pumpProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kDeliverMessage || (msg == WM_TIMER && wParam == kHoldTimer)) {
      if (auto* self = reinterpret_cast<Browser*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA))) {
        if (msg == kDeliverMessage) self->posted_ = false;
        self->AddRef();
        if (msg == WM_TIMER) {
          self->timerDue_.reset();
          self->engine_->onTimer();
        }
        self->deliver();
        self->Release();
      }
      return 0;
    }
    return ::DefWindowProcA(hwnd, msg, wParam, lParam);
  }

 private:
  ~Browser() override {
    vl::user::unwatchFd(engine_->readFd());
    if (engine_->processFd() >= 0) vl::user::unwatchFd(engine_->processFd());
    events_.unadviseAll();
    window_->detach();
    vl::user::forgetForeignWindow(hwnd_);
    if (pump_) {
      ::KillTimer(pump_, kHoldTimer);
      ::SetWindowLongPtrA(pump_, GWLP_USERDATA, 0);
      ::DestroyWindow(pump_);
    }
    // The engine's destructor leaves the browser running.
  }

  static HRESULT report(VARIANT_BOOL* out, VARIANT_BOOL value) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
  }

  HRESULT simple(bool (Engine::*call)()) {
    if (engine_->ended()) return E_FAIL;
    const bool ok = (engine_.get()->*call)();
    schedule();
    return ok ? S_OK : E_FAIL;
  }

  HRESULT navigateTo(const std::string& url) {
    if (!engine_->navigate(url)) {
      schedule();
      return E_FAIL;
    }
    // BeforeNavigate2 and DownloadBegin of this call reach the subscribers before it returns.
    deliver();
    return S_OK;
  }

  // Raises what the engine has queued, after the current call has returned.
  void schedule() {
    armTimer();
    if (!engine_->hasEvents() || posted_ || pump_ == nullptr) return;
    posted_ = ::PostMessageA(pump_, kDeliverMessage, 0, 0) != FALSE;
  }

  void deliver() {
    engine_->deliverEvents(*this);
    if (engine_->ended()) vl::user::unwatchFd(engine_->readFd());
    armTimer();
  }

  // Events the engine holds for the browser's answer go out by their deadline, answer or not.
  void armTimer() {
    if (pump_ == nullptr) return;
    const auto due = engine_->ended() ? std::nullopt : engine_->nextDeadline();
    if (due == timerDue_) return;
    timerDue_ = due;
    if (!due) {
      ::KillTimer(pump_, kHoldTimer);
      return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
    ::SetTimer(pump_, kHoldTimer, static_cast<UINT>(std::max<long long>(1, left.count())), nullptr);
  }

  IDispatch* objectOf(FrameRef frame) {
    if (frame.isTopLevel()) return static_cast<IWebBrowser2*>(this);
    auto& slot = frames_[frame.id];
    if (!slot) slot = vl::com::ComPtr<IDispatch>::adopt(new vl::com::FrameDispatch);
    return slot.get();
  }

  // EngineListener: the events raised to DWebBrowserEvents2.
  void onEvent(const EngineEvent& e) override {
    switch (e.kind) {
      case EngineEvent::Kind::BeforeNavigate2: {
        if (e.frame.isTopLevel()) location_ = e.url;
        vl::com::DispParamsBuilder args;
        VARIANT post =
            vl::com::makePostDataVariant(e.hasPostData ? std::optional<std::string_view>(e.postData) : std::nullopt);
        vl::com::addBeforeNavigate2Args(args, objectOf(e.frame), vl::base::utf8ToUtf16(e.url), 0,
                                        vl::base::utf8ToUtf16(e.targetFrameName), post,
                                        vl::base::utf8ToUtf16(e.headers));
        events_.raise(DISPID_BEFORENAVIGATE2, args.params());
        return;
      }
      case EngineEvent::Kind::DocumentComplete: {
        vl::com::DispParamsBuilder args;
        vl::com::addDocumentCompleteArgs(args, objectOf(e.frame), vl::base::utf8ToUtf16(e.url));
        events_.raise(DISPID_DOCUMENTCOMPLETE, args.params());
        return;
      }
      case EngineEvent::Kind::DownloadBegin:
        raiseBare(DISPID_DOWNLOADBEGIN);
        return;
      case EngineEvent::Kind::DownloadEnd:
        raiseBare(DISPID_DOWNLOADEND);
        return;
      case EngineEvent::Kind::Quit:
        raiseBare(DISPID_ONQUIT);
        return;
      case EngineEvent::Kind::FrameGone:
        frames_.erase(e.frame.id);
        return;
    }
  }
  void raiseBare(DISPID id) {
    DISPPARAMS none{};
    events_.raise(id, &none);
  }

  std::unique_ptr<Engine> engine_;
  vl::com::ConnectionPoint events_;
  std::shared_ptr<BrowserWindow> window_;
  HWND hwnd_ = nullptr;
  HWND pump_ = nullptr;
  bool posted_ = false;
  std::optional<std::chrono::steady_clock::time_point> timerDue_;
  RECT lastBounds_{};
  std::string location_;
  std::unordered_map<std::uint64_t, vl::com::ComPtr<IDispatch>> frames_;
  VARIANT_BOOL statusBar_ = VARIANT_TRUE;
  int toolBar_ = TRUE;
  VARIANT_BOOL menuBar_ = VARIANT_TRUE;
};

bool BrowserWindow::exists() { return owner_ != nullptr && owner_->windowExists(); }
RECT BrowserWindow::windowRect() { return owner_ ? owner_->windowRect() : RECT{}; }
bool BrowserWindow::show(int nCmdShow) {
  if (owner_ == nullptr) return false;
  if (nCmdShow == SW_HIDE) return owner_->windowExists();
  return owner_->showNormal();
}
bool BrowserWindow::enableScrollBar(UINT, UINT wArrows) {
  // A page's scroll bars cannot be disabled, only hidden.
  return owner_ != nullptr && wArrows == ESB_DISABLE_BOTH && owner_->hideScrollBars();
}
void BrowserWindow::postMessage(UINT msg, WPARAM, LPARAM lParam) {
  // A button's press and release make one real click, delivered on the release.
  if (owner_ != nullptr && msg == WM_LBUTTONUP) owner_->click(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
}
bool BrowserWindow::moveWindow(const RECT& r) { return owner_ != nullptr && owner_->moveTo(r); }

// What the user must fix, on standard error, one line each: the program's own message box
// only gives the failure's code.
void reportStartFailure(const std::string& detail) {
  std::size_t start = 0;
  while (start < detail.size()) {
    std::size_t end = detail.find('\n', start);
    if (end == std::string::npos) end = detail.size();
    std::fprintf(stderr, "velloc: %.*s\n", static_cast<int>(end - start), detail.data() + start);
    start = end + 1;
  }
  std::fflush(stderr);
}

// Destroyed at exit, which ends a browser no creation took.
std::unique_ptr<EngineStart>& prestarted() {
  static std::unique_ptr<EngineStart> launch;
  return launch;
}

HRESULT createBrowser(REFIID riid, void** ppv) {
  std::unique_ptr<EngineStart> launch = std::move(prestarted());
  if (!launch && serverLauncher()) launch = serverLauncher()(serverOptions());
  if (!launch) return REGDB_E_CLASSNOTREG;
  StartResult started = launch->finish();
  launch.reset();
  if (started.status != StartStatus::Started) reportStartFailure(started.detail);
  switch (started.status) {
    case StartStatus::NotFound:
      return REGDB_E_CLASSNOTREG;
    case StartStatus::ExecFailure:
      return CO_E_SERVER_EXEC_FAILURE;
    case StartStatus::Started:
      break;
  }
  // Registered each time (a name already taken is refused): the window system may have been
  // reset since (as tests do between runs), and a browser without its pump window would never
  // raise what it holds.
  WNDCLASSA wc{};
  wc.lpfnWndProc = &Browser::pumpProc;
  wc.lpszClassName = kPumpClass;
  ::RegisterClassA(&wc);
  auto* browser = new Browser(std::move(started.engine));
  const HRESULT hr = browser->QueryInterface(riid, ppv);
  browser->Release();
  return hr;
}

DWORD g_cookie = 0;

}  // namespace

void registerServer(EngineLauncher launcher) {
  serverLauncher() = std::move(launcher);
  if (g_cookie == 0) g_cookie = vl::com::registerClass(CLSID_InternetExplorer, vl::com::ClassCreator(&createBrowser), CLSCTX_LOCAL_SERVER);
}

void unregisterServer() {
  if (g_cookie != 0) vl::com::unregisterClass(g_cookie);
  g_cookie = 0;
  serverLauncher() = nullptr;
}

void setServerOptions(const EngineOptions& options) {
  discardPrestartedBrowser();
  serverOptions() = options;
}

void prestartBrowser() {
  if (prestarted() || !serverLauncher()) return;
  prestarted() = serverLauncher()(serverOptions());
}

void discardPrestartedBrowser() { prestarted().reset(); }

Engine* engineOf(IWebBrowser2* browser) {
  if (auto* b = dynamic_cast<Browser*>(browser)) return &b->engine();
  return nullptr;
}

}  // namespace vl::iexplore
