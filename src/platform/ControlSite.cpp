// The site of a hosted ActiveX control: a window that holds the control's IDispatch from
// its creation by class id until the window is destroyed. Only how a control is created
// from its class id differs between platforms (CreateHostedControl); on Windows a parent
// with a window also sites the control there and activates it in place.
#include "platform/Window.h"

#if defined(_WIN32)
#include "platform/win32/HostedSite.h"
#endif

CWnd::~CWnd() {
    DestroyWindow();
}

BOOL CWnd::CreateControl(REFCLSID clsid, LPCSTR /*windowName*/, DWORD style, const RECT& rect,
                         CWnd* parent, UINT id, void* persist, BOOL storage, BSTR /*licenseKey*/) {
    if (control_ != nullptr) {
        return FALSE;
    }
    IDispatch* control = tesselo::platform::CreateHostedControl(clsid);
    if (control == nullptr) {
        return FALSE;
    }
    control_ = control;
    style_ = style;
    rect_ = CRect(rect.left, rect.top, rect.right, rect.bottom);
    parent_ = parent;
    id_ = id;
    persisted_ = persist != nullptr || storage != FALSE;
#if defined(_WIN32)
    site_ = tesselo::platform::SiteHostedControl(
        control, parent != nullptr ? parent->GetSafeHwnd() : nullptr, style, rect_, id);
#endif
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    if (control_ == nullptr) {
        return FALSE;
    }
#if defined(_WIN32)
    tesselo::platform::UnsiteHostedControl(site_);
    site_ = nullptr;
#endif
    IDispatch* control = control_;
    control_ = nullptr;
    control->Release();
    return TRUE;
}
