// The ActiveX control base: reference counting, IDispatch through the control's dispatch
// map, property exchange, drawing and the flags a container asks for.
#pragma once

#include <map>
#include <span>
#include <string>

#include "platform/DispatchMap.h"
#include "platform/OlePropertyPage.h"
#include "platform/Window.h"
#include "platform/platform.h"

// A property bag being loaded from or saved to.
class CPropExchange {
  public:
    explicit CPropExchange(bool loading) : loading_(loading) {}
    BOOL IsLoading() const { return loading_ ? TRUE : FALSE; }

    // Loading reads the stored version (the default when none is stored); saving writes the
    // default version when converting, else the one given.
    BOOL ExchangeVersion(DWORD& version, DWORD defaultVersion, BOOL convert);

    std::map<std::string, LONG> properties;

  private:
    bool loading_;
};

#if !defined(_WIN32)  // oleidl.h has it
constexpr LONG OLEIVERB_PROPERTIES = -7;
#endif

class COleControl;

#if defined(_WIN32)
namespace tesselo::platform {
class ControlInterfaces;
}
#endif

// One entry of a control's message map: an OLE verb and the member that handles it.
struct OleVerbEntry {
    LONG verb;
    BOOL (COleControl::*handler)();
};

// One of a control's property pages: its class and how the frame creates it (an object with
// one reference, or null when it cannot be made).
struct PropPageEntry {
    const CLSID* clsid;
    COlePropertyPage* (*create)();
};

constexpr DWORD kControlFlagClipPaintDC = 0x1;
constexpr DWORD kControlFlagWindowlessActivate = 0x10;

// Controls count as live objects of their module (OleModule.h) for their whole life.
class COleControl : public CWnd, public IDispatch {
  public:
    COleControl();
    ~COleControl() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* dispids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID locale, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argumentError) override;

    virtual void DoPropExchange(CPropExchange* exchange);
    virtual void OnResetState();
    virtual void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid);
    virtual DWORD GetControlFlags();

    // The dispatch map of the most derived class, in DISPID order.
    virtual std::span<const tesselo::platform::DispatchEntry> GetDispatchMap() const = 0;

    // The verbs of the control's message map, and its property pages; none by default.
    virtual std::span<const OleVerbEntry> GetVerbMap() const;
    virtual std::span<const PropPageEntry> GetPropPages() const;

    // Runs the verb's handler from the message map: S_OK when it succeeds, E_FAIL when it
    // fails, OLEOBJ_S_INVALIDVERB when the map has no such verb.
    HRESULT DoVerb(LONG verb);

    // The framework's handler of the properties verb: opens the property frame with the
    // control's pages and waits until it closes. FALSE when a page cannot be created. On
    // Windows the frame is the system's (OleCreatePropertyFrame).
    BOOL OnProperties();

    void EnableControlContainer() { containerEnabled_ = true; }
    bool ControlContainerEnabled() const { return containerEnabled_; }
    DWORD LoadedVersion() const { return versionLoaded_; }

  protected:
    void ExchangeVersion(CPropExchange* exchange, DWORD defaultVersion, BOOL convert = TRUE);

  private:
    const tesselo::platform::DispatchEntry* FindEntry(DISPID dispid) const;

#if defined(_WIN32)
  public:
    // What a container asks of the control (win32/ControlInterfaces.h); null until first
    // asked for, or when it cannot be made.
    tesselo::platform::ControlInterfaces* ContainerInterfaces();
    // The control's own window, or its container's when it is windowless, while it is in
    // place; none otherwise (a script host never activates it).
    HWND GetSafeHwnd() override;

  private:
    tesselo::platform::ControlInterfaces* interfaces_ = nullptr;
#endif
    ULONG references_ = 1;
    bool containerEnabled_ = false;
    DWORD versionLoaded_ = 0;
};
