// A property page as a property frame drives it, on Windows: IPropertyPage2 over the page's
// dialog, created from the dialog's description as a child of the frame. Its IUnknown is
// the page's.
#pragma once

#include <vector>

#include "platform/platform.h"

class COlePropertyPage;

namespace tesselo::platform {

class PropertyPageInterface final : public IPropertyPage2 {
  public:
    explicit PropertyPageInterface(COlePropertyPage& page) : page_(page) {}
    PropertyPageInterface(const PropertyPageInterface&) = delete;
    PropertyPageInterface& operator=(const PropertyPageInterface&) = delete;
    ~PropertyPageInterface();

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(SetPageSite)(IPropertyPageSite* site) override;
    STDMETHOD(Activate)(HWND parent, LPCRECT rect, BOOL modal) override;
    STDMETHOD(Deactivate)() override;
    STDMETHOD(GetPageInfo)(PROPPAGEINFO* info) override;
    STDMETHOD(SetObjects)(ULONG count, IUnknown** objects) override;
    STDMETHOD(Show)(UINT command) override;
    STDMETHOD(Move)(LPCRECT rect) override;
    STDMETHOD(IsPageDirty)() override;
    STDMETHOD(Apply)() override;
    STDMETHOD(Help)(LPCOLESTR helpDir) override;
    STDMETHOD(TranslateAccelerator)(MSG* message) override;
    STDMETHOD(EditProperty)(DISPID dispid) override;

  private:
    HWND CreatePageWindow(HWND parent) const;
    void ReleaseObjects();

    COlePropertyPage& page_;
    IPropertyPageSite* site_ = nullptr;
    std::vector<IUnknown*> objects_;
    HWND window_ = nullptr;
};

class ControlInterfaces;

// The system's modal property frame over `object` with `pages`, owned by the control's window
// or its container's; FALSE when it cannot be shown.
BOOL ShowPropertyFrame(IUnknown* object, ControlInterfaces* interfaces,
                       const std::vector<CLSID>& pages);

}  // namespace tesselo::platform
