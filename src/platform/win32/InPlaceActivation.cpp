// In-place activation, in a child window of the control's own or windowless when the site
// offers it and the control's flags ask for it, and drawing through the control's OnDraw,
// into its window or into whatever device context the container hands IViewObject::Draw.
#include "platform/OleControl.h"
#include "platform/win32/ControlInterfaces.h"
#include "platform/win32/HeldInterface.h"

namespace tesselo::platform {

// The control is reached through the window's user data, which is null until CreateOwnWindow fills
// it and again once InPlaceDeactivate clears it; messages in those spans get default handling.
LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<ControlInterfaces*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        // The whole client area is drawn, not just the invalid part; BeginPaint has already
        // clipped the device context to that part.
        GetClientRect(window, &client);
        self->DrawInto(dc, client);
        EndPaint(window, &paint);
        return 0;
    }
    if (message == WM_ERASEBKGND) {
        return 1;  // OnDraw paints every pixel
    }
    return DefWindowProcW(window, message, w, l);
}

namespace {

constexpr wchar_t kWindowClass[] = L"TesseloControlWindow";

// The static is initialised once and its result kept, so a failed registration is not tried again.
bool RegisterWindowClass() {
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        // A change of width or height invalidates the whole client area, so a resize by
        // SetObjectRects repaints all of it.
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = &ControlWindowProc;
        // CreateOwnWindow passes the same module, since a window class is looked up by name and
        // module together.
        windowClass.hInstance = ModuleOfAddress(reinterpret_cast<const void*>(&ControlWindowProc));
        windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kWindowClass;
        return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

}  // namespace

// Common end of WM_PAINT and IViewObject::Draw. The rectangle is passed both as bounds and as the
// invalid area, so OnDraw is asked for a full redraw.
void ControlInterfaces::DrawInto(HDC dc, const RECT& bounds) {
    CDC context(dc);
    const CRect rect(bounds.left, bounds.top, bounds.right, bounds.bottom);
    control_.OnDraw(&context, rect, rect);
}

// Null until activation has succeeded. A windowless control has no window to be a parent, so its
// children go straight into the container's.
HWND ControlInterfaces::WindowForChildren() const {
    if (!inPlaceActive_) {
        return nullptr;
    }
    return window_ != nullptr ? window_ : containerWindow_;
}

// Needs position_ already filled in by GetWindowContext. It holds edges, not sizes: {10, 20, 110,
// 70} makes a window of 100 by 50 at (10, 20).
bool ControlInterfaces::CreateOwnWindow(HWND parent) {
    if (!RegisterWindowClass()) {
        return false;
    }
    window_ = CreateWindowExW(
        0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
        position_.left, position_.top, position_.right - position_.left,
        position_.bottom - position_.top, parent, nullptr,
        ModuleOfAddress(reinterpret_cast<const void*>(&ControlWindowProc)), nullptr);
    if (window_ != nullptr) {
        // The window keeps a plain pointer, not a reference, so it must be cleared before the
        // control goes. Messages sent during CreateWindowExW arrive before this and find null.
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    return window_ != nullptr;
}

// A site passed in takes precedence over the stored site_, but only when entering; if already in
// place it is ignored. The parent is ignored too, as the container's window is asked of the site.
HRESULT ControlInterfaces::ActivateInPlace(bool uiActivate, IOleClientSite* site, HWND /*parent*/,
                                           LPCRECT position) {
    if (!inPlaceActive_) {
        const HRESULT entered = EnterInPlace(site != nullptr ? site : site_);
        if (FAILED(entered)) {
            return entered;
        }
    }
    if (position != nullptr) {
        // Runs after entering, so a new window is made at the site's rectangle and then moved to
        // the caller's.
        SetObjectRects(position, position);
    }
    return uiActivate ? ActivateUi() : S_OK;
}

// Collects the site's interfaces, asks permission, announces activation, and then obtains the
// geometry and a window. Each failure past the first query ends in ReleaseInPlaceSite, so a later
// attempt starts from null members.
HRESULT ControlInterfaces::EnterInPlace(IOleClientSite* site) {
    if (site == nullptr) {
        return E_UNEXPECTED;
    }
    if (FAILED(
            site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlaceSite_)))) {
        inPlaceSite_ = nullptr;
        return E_NOINTERFACE;
    }
    // Windowless needs three things: the control's flag, a site with the interface, and its
    // consent. Consent is compared with S_OK because a refusal is S_FALSE, which SUCCEEDED would
    // accept. Lacking any of them, the control gets its own window.
    if ((control_.GetControlFlags() & kControlFlagWindowlessActivate) != 0 &&
        SUCCEEDED(site->QueryInterface(IID_IOleInPlaceSiteWindowless,
                                       reinterpret_cast<void**>(&windowlessSite_))) &&
        windowlessSite_->CanWindowlessActivate() != S_OK) {
        ReleaseHeld(&windowlessSite_);
    }
    if (inPlaceSite_->CanInPlaceActivate() != S_OK) {
        ReleaseInPlaceSite();
        return E_FAIL;
    }
    BOOL noRedraw = FALSE;
    const HRESULT told = windowlessSite_ != nullptr
                             ? windowlessSite_->OnInPlaceActivateEx(&noRedraw, ACTIVATE_WINDOWLESS)
                             : inPlaceSite_->OnInPlaceActivate();
    OLEINPLACEFRAMEINFO frameInfo{};
    // The caller of GetWindowContext must state the structure's size beforehand.
    frameInfo.cb = sizeof frameInfo;
    RECT clip{};
    // The order matters: GetWindow yields the parent and GetWindowContext the position, and
    // CreateOwnWindow uses both. The chain stops at the first failure.
    if (FAILED(told) || FAILED(inPlaceSite_->GetWindow(&containerWindow_)) ||
        FAILED(
            inPlaceSite_->GetWindowContext(&frame_, &uiWindow_, &position_, &clip, &frameInfo)) ||
        (windowlessSite_ == nullptr && !CreateOwnWindow(containerWindow_))) {
        // Only a site that accepted the activation is told that it has ended.
        if (SUCCEEDED(told)) {
            inPlaceSite_->OnInPlaceDeactivate();
        }
        ReleaseInPlaceSite();
        return E_FAIL;
    }
    // Set last, so that a failed entry leaves the control inactive.
    inPlaceActive_ = true;
    return S_OK;
}

// Requires in-place activation, as inPlaceSite_ is used unchecked.
HRESULT ControlInterfaces::ActivateUi() {
    if (uiActive_) {
        return S_OK;
    }
    // Set before the calls out, so that a container calling back into activation finds it done and
    // does not repeat it.
    uiActive_ = true;
    inPlaceSite_->OnUIActivate();
    auto* active = static_cast<IOleInPlaceActiveObject*>(this);
    if (frame_ != nullptr) {
        // Null border space asks for no room for tools, which lets the container keep its own.
        // Frame and document window are each optional.
        frame_->SetActiveObject(active, nullptr);
        frame_->SetBorderSpace(nullptr);
    }
    if (uiWindow_ != nullptr) {
        uiWindow_->SetActiveObject(active, nullptr);
        uiWindow_->SetBorderSpace(nullptr);
    }
    // A windowless control has no handle to focus, so it asks the site to direct the keyboard to
    // it.
    if (window_ != nullptr) {
        SetFocus(window_);
    } else if (windowlessSite_ != nullptr) {
        windowlessSite_->SetFocus(TRUE);
    }
    return S_OK;
}

// Works on a half-finished entry as well, since ReleaseHeld skips null pointers and leaves null
// behind. It does not destroy window_; InPlaceDeactivate does that first.
void ControlInterfaces::ReleaseInPlaceSite() {
    ReleaseHeld(&frame_);
    ReleaseHeld(&uiWindow_);
    ReleaseHeld(&windowlessSite_);
    ReleaseHeld(&inPlaceSite_);
    containerWindow_ = nullptr;
}

// ---- IOleWindow, IOleInPlaceObject(Windowless), IOleInPlaceActiveObject ---------------------

STDMETHODIMP ControlInterfaces::GetWindow(HWND* window) {
    if (window == nullptr) {
        return E_POINTER;
    }
    *window = window_;
    // Fails with a null handle while windowless or inactive, which is how a caller learns that
    // there is no window to work on.
    return window_ != nullptr ? S_OK : E_FAIL;
}

STDMETHODIMP ControlInterfaces::ContextSensitiveHelp(BOOL /*enterMode*/) {
    return E_NOTIMPL;
}

STDMETHODIMP ControlInterfaces::InPlaceDeactivate() {
    if (!inPlaceActive_) {
        return S_OK;
    }
    // UI deactivation still needs the frame, document and site pointers, so it must precede
    // ReleaseInPlaceSite.
    UIDeactivate();
    if (window_ != nullptr) {
        // Cut off before destruction, so that messages sent by DestroyWindow no longer reach the
        // control.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
        window_ = nullptr;
    }
    // Cleared before the site is told, so that a nested call to deactivate returns at once.
    inPlaceActive_ = false;
    // Mirrors EnterInPlace: a site entered through the windowless interface is left through it.
    if (windowlessSite_ != nullptr) {
        windowlessSite_->OnInPlaceDeactivateEx(TRUE);
    } else {
        inPlaceSite_->OnInPlaceDeactivate();
    }
    ReleaseInPlaceSite();
    return S_OK;
}

STDMETHODIMP ControlInterfaces::UIDeactivate() {
    if (!uiActive_) {
        return S_OK;
    }
    // Cleared first for the same reason as in ActivateUi. The active object is then withdrawn from
    // the document window and the frame before the site hears of it.
    uiActive_ = false;
    if (uiWindow_ != nullptr) {
        uiWindow_->SetActiveObject(nullptr, nullptr);
    }
    if (frame_ != nullptr) {
        frame_->SetActiveObject(nullptr, nullptr);
    }
    inPlaceSite_->OnUIDeactivate(FALSE);
    return S_OK;
}

STDMETHODIMP ControlInterfaces::SetObjectRects(LPCRECT position, LPCRECT /*clip*/) {
    if (position == nullptr) {
        return E_POINTER;
    }
    // Stored even without a window, because Draw falls back on it for a windowless control. The
    // clip rectangle is not used.
    position_ = *position;
    if (window_ != nullptr) {
        SetWindowPos(window_, nullptr, position_.left, position_.top,
                     position_.right - position_.left, position_.bottom - position_.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return S_OK;
}

STDMETHODIMP ControlInterfaces::ReactivateAndUndo() {
    return INPLACE_E_NOTUNDOABLE;
}

STDMETHODIMP ControlInterfaces::OnWindowMessage(UINT /*message*/, WPARAM /*w*/, LPARAM /*l*/,
                                                LRESULT* result) {
    // A windowless control that takes no input: every message is the container's.
    if (result != nullptr) {
        *result = 0;
    }
    return S_FALSE;
}

STDMETHODIMP ControlInterfaces::GetDropTarget(IDropTarget** target) {
    if (target != nullptr) {
        *target = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP ControlInterfaces::TranslateAccelerator(LPMSG /*message*/) {
    // S_FALSE says the key was not taken, leaving it to the container.
    return S_FALSE;
}

STDMETHODIMP ControlInterfaces::OnFrameWindowActivate(BOOL /*activate*/) {
    return S_OK;
}

STDMETHODIMP ControlInterfaces::OnDocWindowActivate(BOOL /*activate*/) {
    return S_OK;
}

STDMETHODIMP ControlInterfaces::ResizeBorder(LPCRECT /*border*/, IOleInPlaceUIWindow* /*window*/,
                                             BOOL /*frame*/) {
    return S_OK;
}

STDMETHODIMP ControlInterfaces::EnableModeless(BOOL /*enable*/) {
    return S_OK;
}

// ---- IViewObject, IViewObject2, IViewObjectEx ------------------------------------------------

STDMETHODIMP ControlInterfaces::Draw(DWORD aspect, LONG /*index*/, void* /*aspectInfo*/,
                                     DVTARGETDEVICE* /*device*/, HDC /*targetDevice*/, HDC draw,
                                     LPCRECTL bounds, LPCRECTL /*metafileBounds*/,
                                     BOOL(STDMETHODCALLTYPE* /*shouldContinue*/)(ULONG_PTR),
                                     ULONG_PTR /*argument*/) {
    // Content and opaque aspects are drawn alike, as the control has no transparent parts.
    if (aspect != DVASPECT_CONTENT && aspect != DVASPECT_OPAQUE) {
        return DV_E_DVASPECT;
    }
    if (draw == nullptr) {
        return E_INVALIDARG;
    }
    RECT rect = position_;
    if (bounds != nullptr) {
        // Copied field by field because RECTL and RECT are distinct types.
        rect = RECT{bounds->left, bounds->top, bounds->right, bounds->bottom};
    } else if (!inPlaceActive_ || window_ != nullptr) {
        // Only a windowless control in place may be drawn without bounds: at its position.
        return E_INVALIDARG;
    }
    DrawInto(draw, rect);
    return S_OK;
}

STDMETHODIMP ControlInterfaces::GetColorSet(DWORD /*aspect*/, LONG /*index*/, void* /*aspectInfo*/,
                                            DVTARGETDEVICE* /*device*/, HDC /*targetDevice*/,
                                            LOGPALETTE** colours) {
    if (colours == nullptr) {
        return E_POINTER;
    }
    *colours = nullptr;
    // S_FALSE with a null palette means the control has no colour set to report.
    return S_FALSE;
}

STDMETHODIMP ControlInterfaces::Freeze(DWORD /*aspect*/, LONG /*index*/, void* /*aspectInfo*/,
                                       DWORD* freeze) {
    if (freeze != nullptr) {
        *freeze = 0;
    }
    return E_NOTIMPL;
}

STDMETHODIMP ControlInterfaces::Unfreeze(DWORD /*freeze*/) {
    return E_NOTIMPL;
}

STDMETHODIMP ControlInterfaces::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
    // There is room for one sink: a new one displaces the old, and null just ends the
    // notifications.
    ReplaceHeld(&viewSink_, sink);
    viewAspects_ = aspects;
    viewFlags_ = flags;
    // The caller asked to be primed, so it gets one notification at once; index -1 stands for the
    // whole view.
    if (sink != nullptr && (flags & ADVF_PRIMEFIRST) != 0) {
        sink->OnViewChange(aspects, -1);
    }
    return S_OK;
}

// Every output is optional. A sink handed out carries a reference that the caller must release.
STDMETHODIMP ControlInterfaces::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
    if (aspects != nullptr) {
        *aspects = viewAspects_;
    }
    if (flags != nullptr) {
        *flags = viewFlags_;
    }
    if (sink != nullptr) {
        *sink = viewSink_;
        if (viewSink_ != nullptr) {
            viewSink_->AddRef();
        }
    }
    return S_OK;
}

STDMETHODIMP ControlInterfaces::GetExtent(DWORD aspect, LONG /*index*/, DVTARGETDEVICE* /*device*/,
                                          LPSIZEL size) {
    // Index and target device make no difference, so the two-argument overload answers.
    return GetExtent(aspect, size);
}

STDMETHODIMP ControlInterfaces::GetRect(DWORD aspect, LPRECTL rect) {
    if (rect == nullptr) {
        return E_POINTER;
    }
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    *rect = RECTL{0, 0, extent_.cx, extent_.cy};
    return S_OK;
}

STDMETHODIMP ControlInterfaces::GetViewStatus(DWORD* status) {
    if (status == nullptr) {
        return E_POINTER;
    }
    // OnDraw fills its whole rectangle before it draws.
    *status = VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
    return S_OK;
}

STDMETHODIMP ControlInterfaces::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location,
                                              LONG /*closeHint*/, DWORD* hit) {
    if (bounds == nullptr || hit == nullptr) {
        return E_POINTER;
    }
    // PtInRect leaves out the right and bottom edges: with bounds {0, 0, 100, 50}, (99, 49) is a
    // hit and (100, 49) is outside.
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    *hit = PtInRect(bounds, location) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

STDMETHODIMP ControlInterfaces::QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT location,
                                             LONG /*closeHint*/, DWORD* hit) {
    if (bounds == nullptr || location == nullptr || hit == nullptr) {
        return E_POINTER;
    }
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    // Only the result of IntersectRect matters, not the overlap. Rectangles that merely touch do
    // not intersect: {0, 0, 100, 50} and {100, 0, 120, 50} give outside.
    RECT common;
    *hit = IntersectRect(&common, bounds, location) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

STDMETHODIMP ControlInterfaces::GetNaturalExtent(DWORD /*aspect*/, LONG /*index*/,
                                                 DVTARGETDEVICE* /*device*/, HDC /*targetDevice*/,
                                                 DVEXTENTINFO* /*info*/, LPSIZEL /*size*/) {
    return E_NOTIMPL;
}

}  // namespace tesselo::platform
