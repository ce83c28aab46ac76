// Windows and drawing on the real GDI, and the hosting of a child ActiveX control created
// through COM by its class id.
#include "platform/Window.h"

void CDC::FillRect(const RECT* rect, HGDIOBJ brush) {
    ::FillRect(dc_, rect, static_cast<HBRUSH>(brush));
}

BOOL CDC::Ellipse(const RECT* rect) {
    return ::Ellipse(dc_, rect->left, rect->top, rect->right, rect->bottom);
}

HGDIOBJ CDC::SelectObject(HGDIOBJ object) {
    return ::SelectObject(dc_, object);
}

namespace tesselo::platform {

// The hosted control is reached through its IDispatch; CWnd::CreateControl sites it in its
// parent's window when the parent has one (HostedSite.h).
IDispatch* CreateHostedControl(REFCLSID clsid) {
    IDispatch* control = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&control)))) {
        return nullptr;
    }
    return control;
}

}  // namespace tesselo::platform
