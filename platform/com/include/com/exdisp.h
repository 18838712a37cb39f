// The web browser's automation interfaces, as a browser server implements them and the
// program calls them.
#pragma once

#include "com/oleauto.h"

typedef LONG_PTR SHANDLE_PTR;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IWebBrowser : IDispatch {
  STDMETHOD(GoBack)() PURE;
  STDMETHOD(GoForward)() PURE;
  // Flags, TargetFrameName, PostData and Headers may be NULL or VT_EMPTY: not given.
  STDMETHOD(Navigate)(BSTR URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData,
                      VARIANT* Headers) PURE;
  STDMETHOD(Refresh)() PURE;
  STDMETHOD(Stop)() PURE;
  STDMETHOD(get_LocationURL)(BSTR* LocationURL) PURE;
};

struct IWebBrowserApp : IWebBrowser {
  STDMETHOD(Quit)() PURE;
  // The browser's top-level window.
  STDMETHOD(get_HWND)(SHANDLE_PTR* pHWND) PURE;
  STDMETHOD(get_Visible)(VARIANT_BOOL* pBool) PURE;
  STDMETHOD(put_Visible)(VARIANT_BOOL Value) PURE;
  STDMETHOD(get_StatusBar)(VARIANT_BOOL* pBool) PURE;
  STDMETHOD(put_StatusBar)(VARIANT_BOOL Value) PURE;
  STDMETHOD(get_ToolBar)(int* Value) PURE;
  STDMETHOD(put_ToolBar)(int Value) PURE;
  STDMETHOD(get_MenuBar)(VARIANT_BOOL* Value) PURE;
  STDMETHOD(put_MenuBar)(VARIANT_BOOL Value) PURE;
};

struct IWebBrowser2 : IWebBrowserApp {
  // URL is a VT_BSTR (a by-reference one is read through); the others as for Navigate.
  STDMETHOD(Navigate2)(VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData,
                       VARIANT* Headers) PURE;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

VELLOC_COM_INTERFACE(IWebBrowser, IDispatch, IID_IWebBrowser);
VELLOC_COM_INTERFACE(IWebBrowserApp, IWebBrowser, IID_IWebBrowserApp);
VELLOC_COM_INTERFACE(IWebBrowser2, IWebBrowserApp, IID_IWebBrowser2);
