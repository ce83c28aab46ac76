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

CWnd::~CWnd() {
    DestroyWindow();
}

// The control's own window is never created: the control is invisible at run time and a
// script host does not activate it in place. So the hosted control is not sited in a window
// of ours; it is reached through its IDispatch and shows a window of its own when asked to.
BOOL CWnd::CreateControl(REFCLSID clsid, LPCSTR /*windowName*/, DWORD style, const RECT& rect,
                         CWnd* parent, UINT id, void* persist, BOOL storage, BSTR /*licenseKey*/) {
    if (control_ != nullptr) {
        return FALSE;
    }
    IDispatch* control = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&control))) ||
        control == nullptr) {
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
