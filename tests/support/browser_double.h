// A browser automation server for tests: answers the program's calls the way the real one does,
// raises DWebBrowserEvents2 in the browser's event model when told to, and can be made to fail
// where a real browser cannot.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com/comobject.h"
#include "com/connectionpoint.h"
#include "com/exdisp.h"
#include "com/nomembers.h"
#include "com/objbase.h"
#include "user/foreign.h"

namespace vl::test {

struct BrowserDoubleOptions {
  HRESULT createResult = S_OK;      // what CoCreateInstance returns
  HRESULT hwndResult = S_OK;        // what get_HWND returns
  HRESULT navigateResult = S_OK;    // what Navigate2 returns (events are raised only on success)
  bool offerEvents = true;          // false: FindConnectionPoint finds no DWebBrowserEvents2
  bool offerBrowserApp = true;      // false: no IWebBrowserApp
  bool offerDispatch = true;        // false: no IDispatch (the top-level test's query fails)
  RECT windowRect{100, 50, 900, 650};
  bool keepJournal = false;          // true: keep the journal (below)
  // Asked for the test's view of the moment at each entry of the journal.
  std::function<std::string()> probe = nullptr;
};

// The browser's window as the window system sees it.
class DoubleWindow : public vl::user::ForeignWindowProvider {
 public:
  explicit DoubleWindow(RECT rect) : rect_(rect) {}
  bool exists() override { return open_; }
  RECT windowRect() override { return rect_; }
  bool show(int nCmdShow) override;
  bool enableScrollBar(UINT wSBflags, UINT wArrows) override;
  void postMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool isVisible() override { return visible_; }
  bool moveWindow(const RECT& r) override {
    rect_ = r;
    return true;
  }

  void close() { open_ = false; }

  struct Posted {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Posted> posted;
  std::vector<int> shows;
  UINT scrollBarFlags = 0, scrollBarArrows = 0;
  bool scrollBarsDisabled = false;

 private:
  RECT rect_;
  bool open_ = true;
  bool visible_ = false;
};

class BrowserDouble final
    : public vl::com::WithoutDispatchMembers<vl::com::ComObject<IWebBrowser2, vl::com::ConnectionPointContainer>> {
 public:
  explicit BrowserDouble(const BrowserDoubleOptions& options);

  // IWebBrowser
  STDMETHOD(GoBack)() override;
  STDMETHOD(GoForward)() override;
  STDMETHOD(Navigate)(BSTR URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData, VARIANT* Headers) override;
  STDMETHOD(Refresh)() override;
  STDMETHOD(Stop)() override;
  STDMETHOD(get_LocationURL)(BSTR* LocationURL) override;
  // IWebBrowserApp
  STDMETHOD(Quit)() override;
  STDMETHOD(get_HWND)(SHANDLE_PTR* pHWND) override;
  STDMETHOD(get_Visible)(VARIANT_BOOL* pBool) override;
  STDMETHOD(put_Visible)(VARIANT_BOOL Value) override;
  STDMETHOD(get_StatusBar)(VARIANT_BOOL* pBool) override;
  STDMETHOD(put_StatusBar)(VARIANT_BOOL Value) override;
  STDMETHOD(get_ToolBar)(int* Value) override;
  STDMETHOD(put_ToolBar)(int Value) override;
  STDMETHOD(get_MenuBar)(VARIANT_BOOL* Value) override;
  STDMETHOD(put_MenuBar)(VARIANT_BOOL Value) override;
  // IWebBrowser2
  STDMETHOD(Navigate2)(VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData,
                       VARIANT* Headers) override;

  // The object of frame n (stable for the double's life), as the browser passes it.
  IDispatch* frame(int n);
  IDispatch* self() { return static_cast<IWebBrowser2*>(this); }

  // Releases are journaled: the interface's own count is the object's.
  STDMETHOD_(ULONG, Release)() override;
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override;

  // Raw events, to any object.
  HRESULT beforeNavigate2(IDispatch* object, const std::u16string& url, const std::string* postData,
                          const std::u16string& headers = u"", const std::u16string& targetFrame = u"");
  HRESULT documentComplete(IDispatch* object, const std::u16string& url);
  HRESULT downloadBegin();
  HRESULT downloadEnd();
  HRESULT quit();  // OnQuit, then the window goes

  // The event model's sequences.
  // A navigation of the page that completes: BeforeNavigate2, DownloadBegin, DownloadEnd, DocumentComplete.
  void navigatePage(const std::u16string& url, const std::string* postData = nullptr, const std::u16string& headers = u"");
  // A frame's navigation: BeforeNavigate2 and DocumentComplete for that frame's object.
  void navigateFrame(int n, const std::u16string& url, const std::u16string& targetFrame);
  // A reload: DownloadBegin, DownloadEnd only.
  void reload();
  // Completes what Navigate2 started: DownloadEnd, then DocumentComplete.
  void settle();

  size_t connectionCount() const { return events_.connectionCount(); }
  DoubleWindow& window() { return *window_; }
  HWND hwnd() const { return hwnd_; }

  // What the program did.
  struct NavigateCall {
    VARTYPE urlType;
    std::u16string url;
    VARTYPE flagsType;
    LONG flags;
    VARTYPE targetType;
    bool targetNull;
    VARTYPE postType;
    VARTYPE headersType;
    bool headersNull;
  };
  std::vector<NavigateCall> navigateCalls;
  VARIANT_BOOL statusBar = VARIANT_FALSE;
  int toolBar = 0;
  VARIANT_BOOL menuBar = VARIANT_FALSE;
  int quitCalls = 0;
  int hwndCalls = 0;
  // With keepJournal, in order: "Advise", "Unadvise" (the event connection), "Release IWebBrowser2" (any
  // release through the object's own interfaces, IDispatch and the event connection's
  // container included), "Release IWebBrowserApp" (through that interface, which, as over a
  // process boundary, is a pointer of its own); each followed by ": " and the probe's answer
  // when there is a probe.
  std::vector<std::string> journal;

 protected:
  void* findInterface(REFIID riid) override;

 private:
  ~BrowserDouble() override;

  class AppInterface;
  class EventPoint;
  void note(const char* what);
  ULONG releaseUnjournaled() { return ComObject::Release(); }

  BrowserDoubleOptions options_;
  vl::com::ConnectionPoint events_;
  std::unique_ptr<AppInterface> app_;
  std::unique_ptr<EventPoint> eventPoint_;
  std::shared_ptr<DoubleWindow> window_;
  HWND hwnd_ = nullptr;
  std::vector<vl::com::ComPtr<IDispatch>> frames_;
  std::vector<std::u16string> pending_;  // Navigate2 calls not yet settled
};

// Registers the double under CLSID_InternetExplorer for a scope; every creation makes a new
// double, and the test keeps a counted reference to the last one.
class ScopedBrowserDouble {
 public:
  explicit ScopedBrowserDouble(BrowserDoubleOptions options = {});
  ~ScopedBrowserDouble();
  BrowserDouble* last() const { return last_.get(); }
  int creations() const { return creations_; }
  // The references held on the last double besides the test's own.
  ULONG outsideRefs() const;

 private:
  BrowserDoubleOptions options_;
  vl::com::ComPtr<BrowserDouble> last_;
  int creations_ = 0;
  vl::com::ScopedClassRegistration registration_;
};

}  // namespace vl::test
