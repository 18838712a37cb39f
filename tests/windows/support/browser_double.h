// A browser double for the program on Windows, reached the way the program reaches Internet
// Explorer: its class object is registered with CoRegisterClassObject for
// CLSID_InternetExplorer as a local server, and the program's own CoCreateInstance gets it.
// It has a real top-level window (get_HWND), records the calls made on it, and raises
// DWebBrowserEvents2 on the subscribed sink through IDispatch::Invoke with arguments laid out
// as Internet Explorer lays them out (BSTRs, VT_BYREF VARIANTs, a SAFEARRAY of bytes).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/wintypes.h"
#include "not_implemented_browser.h"

#include <ocidl.h>

namespace vl::wintest {

struct BrowserDoubleOptions {
  bool offerDispatch = true;     // QueryInterface for IDispatch succeeds
  HRESULT hwndResult = S_OK;     // what get_HWND returns
  HRESULT navigateResult = S_OK; // what Navigate2 returns
  bool refuseAdvise = false;     // the connection point refuses subscriptions
  RECT windowRect{100, 50, 900, 650};
};

// One navigation the program asked for.
struct Navigate2Call {
  VARTYPE urlType = VT_EMPTY;
  std::wstring url;
  VARTYPE flagsType = VT_EMPTY;
  LONG flags = -1;
  VARTYPE targetType = VT_EMPTY;
  bool targetNull = false;
  VARTYPE postType = VT_EMPTY;
  VARTYPE headersType = VT_EMPTY;
  bool headersNull = false;
};

class BrowserDouble final : public NotImplementedBrowser, public IConnectionPointContainer, public IConnectionPoint {
 public:
  explicit BrowserDouble(const BrowserDoubleOptions& options);

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // IDispatch: nothing to invoke; the program uses the vtable only.
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;
  // What the program calls.
  STDMETHODIMP Quit() override;
  STDMETHODIMP get_HWND(SHANDLE_PTR* pHWND) override;
  STDMETHODIMP put_StatusBar(VARIANT_BOOL Value) override;
  STDMETHODIMP put_ToolBar(int Value) override;
  STDMETHODIMP put_MenuBar(VARIANT_BOOL Value) override;
  STDMETHODIMP Navigate2(VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData,
                         VARIANT* Headers) override;
  // IConnectionPointContainer
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;
  // IConnectionPoint (DWebBrowserEvents2 only)
  STDMETHODIMP GetConnectionInterface(IID* pIID) override;
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  STDMETHODIMP Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  STDMETHODIMP Unadvise(DWORD dwCookie) override;
  STDMETHODIMP EnumConnections(IEnumConnections** ppEnum) override;

  // The browser's own IDispatch, as events name the page; a frame's object.
  IDispatch* self() { return static_cast<IWebBrowser2*>(this); }
  IDispatch* frame(int index);
  HWND hwnd() const { return hwnd_; }
  ULONG refs() const { return refs_; }
  bool subscribed() const { return sink_ != nullptr; }

  // Events, raised on the subscribed sink; each returns Invoke's result (S_FALSE: no sink).
  // postData: the body, sent as the bytes followed by one zero byte; nullopt: VT_EMPTY.
  HRESULT beforeNavigate2(IDispatch* object, const std::wstring& url, const std::optional<std::string>& postData = {},
                          const std::wstring& headers = L"", const std::wstring& target = L"");
  HRESULT documentComplete(IDispatch* object, const std::wstring& url);
  HRESULT downloadBegin();
  HRESULT downloadEnd();
  HRESULT quit();
  // Raises an event with arguments the caller lays out (first argument first).
  HRESULT raise(DISPID dispid, std::vector<VARIANT> args, UINT* argErr = nullptr);

  // A navigation of the page as Internet Explorer raises it, and of a frame.
  void navigatePage(const std::wstring& url, const std::optional<std::string>& postData = {},
                    const std::wstring& headers = L"");
  void navigateFrame(int index, const std::wstring& url, const std::wstring& target);
  // The page reloaded: downloads only.
  void reload();
  // Completes the navigation the program started with Navigate2, as the browser would.
  void settle();
  // The window goes, as when the user closes the browser.
  void closeWindow();

  std::vector<Navigate2Call> navigations;
  std::vector<std::string> journal;  // calls in order: "put_StatusBar -1", "Advise", ...
  int quitCalls = 0;
  std::vector<std::pair<UINT, LPARAM>> clicks;  // button messages that reached the window

 private:
  ~BrowserDouble() override;
  static LRESULT CALLBACK windowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

  BrowserDoubleOptions options_;
  ULONG refs_ = 1;
  HWND hwnd_ = nullptr;
  IDispatch* sink_ = nullptr;
  std::vector<IDispatch*> frames_;
};

// The double's class object, registered for the life of the object. COM must be initialised
// on the thread.
class ScopedBrowserDouble {
 public:
  explicit ScopedBrowserDouble(const BrowserDoubleOptions& options = {});
  ~ScopedBrowserDouble();
  ScopedBrowserDouble(const ScopedBrowserDouble&) = delete;
  ScopedBrowserDouble& operator=(const ScopedBrowserDouble&) = delete;

  BrowserDouble* last() const;  // the latest double made, or null
  HRESULT registration() const { return registered_; }

 private:
  class Factory;
  Factory* factory_;
  DWORD cookie_ = 0;
  HRESULT registered_ = E_FAIL;
};

// A BSTR VARIANT, and one by reference to a VARIANT the caller keeps.
VARIANT bstrVariant(const std::wstring& text);
VARIANT byRef(VARIANT* target);

}  // namespace vl::wintest
