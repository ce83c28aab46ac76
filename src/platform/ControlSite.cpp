// The site of a hosted ActiveX control: a window that holds the control's IDispatch from
// its creation by class id until the window is destroyed. Only how a control is created
// from its class id differs between platforms (CreateHostedControl).
#include "platform/Window.h"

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
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    if (control_ == nullptr) {
        return FALSE;
    }
    IDispatch* control = control_;
    control_ = nullptr;
    control->Release();
    return TRUE;
}
