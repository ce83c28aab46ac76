/*
 * Hosts a child control inside a parent window by playing the container's part towards it.
 * SiteHostedControl makes the site, hands it to the child and runs the in-place verb, during which
 * the child can call back for the parent window and its rectangle. Site and child then hold
 * references on each other, so releasing alone frees neither: UnsiteHostedControl has to close the
 * child and take the site away from it before dropping the creator's reference. A failed start
 * goes through the same teardown.
 */
#include "platform/win32/HostedSite.h"
#include "platform/win32/HeldInterface.h"

#include <new>

namespace tesselo::platform {

class HostedSite final : public IOleClientSite,
                         public IOleInPlaceSite,
                         private SelfDeleting<HostedSite> {
    // The destructor is private so that the object goes only through Release; the base needs
    // friendship to run it.
    friend class SelfDeleting<HostedSite>;

  public:
    // Takes a reference of its own on the child, apart from the one SiteHostedControl gets from
    // QueryInterface and gives back at its end.
    HostedSite(IOleObject* child, HWND parent, const RECT& rect)
        : child_(child), parent_(parent), rect_(rect) {
        child_->AddRef();
    }
    // A copy would share child_ without a reference of its own, and the second destructor would
    // release it once too often.
    HostedSite(const HostedSite&) = delete;
    HostedSite& operator=(const HostedSite&) = delete;

    // Ends the child's activation and its hold on the site.
    void Unsite() {
        // Deactivation comes first, while the child still has its site to notify. The caller must
        // hold a reference on the site throughout, since SetClientSite(nullptr) makes the child
        // drop its own.
        IOleInPlaceObject* inPlace = nullptr;
        if (SUCCEEDED(child_->QueryInterface(IID_IOleInPlaceObject,
                                             reinterpret_cast<void**>(&inPlace)))) {
            inPlace->InPlaceDeactivate();
            inPlace->Release();
        }
        child_->Close(OLECLOSE_NOSAVE);
        child_->SetClientSite(nullptr);
    }

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        // Both bases derive from IUnknown, so identity requests must settle on one of them:
        // IUnknown is answered through IOleClientSite every time. IOleWindow is the base of
        // IOleInPlaceSite and goes that way.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite)) {
            *object = static_cast<IOleClientSite*>(this);
        } else if (IsEqualIID(riid, IID_IOleInPlaceSite) || IsEqualIID(riid, IID_IOleWindow)) {
            *object = static_cast<IOleInPlaceSite*>(this);
        }
        if (*object == nullptr) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return AddReference(); }
    STDMETHOD_(ULONG, Release)() override { return ReleaseReference(); }

    // IOleClientSite: the child is never saved and has no moniker or container of its own.
    STDMETHOD(SaveObject)() override { return S_OK; }
    STDMETHOD(GetMoniker)(DWORD /*assign*/, DWORD /*which*/, IMoniker** moniker) override {
        if (moniker != nullptr) {
            *moniker = nullptr;
        }
        return E_NOTIMPL;
    }
    STDMETHOD(GetContainer)(IOleContainer** container) override {
        if (container != nullptr) {
            *container = nullptr;
        }
        return E_NOINTERFACE;
    }
    STDMETHOD(ShowObject)() override { return S_OK; }
    STDMETHOD(OnShowWindow)(BOOL /*show*/) override { return S_OK; }
    STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }

    // IOleWindow, IOleInPlaceSite
    STDMETHOD(GetWindow)(HWND* window) override {
        if (window == nullptr) {
            return E_POINTER;
        }
        *window = parent_;
        return S_OK;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL /*enterMode*/) override { return E_NOTIMPL; }
    STDMETHOD(CanInPlaceActivate)() override { return S_OK; }
    STDMETHOD(OnInPlaceActivate)() override { return S_OK; }
    STDMETHOD(OnUIActivate)() override { return S_OK; }
    STDMETHOD(GetWindowContext)
    (IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position, LPRECT clip,
     LPOLEINPLACEFRAMEINFO info) override {
        // Null frame and document tell the child that there are no menus or border space to
        // negotiate. Position and clip are the same rectangle, so the child is clipped to no less
        // than its full area.
        if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr ||
            info == nullptr) {
            return E_POINTER;
        }
        *frame = nullptr;
        *document = nullptr;
        *position = rect_;
        *clip = rect_;
        info->fMDIApp = FALSE;
        info->hwndFrame = GetAncestor(parent_, GA_ROOT);
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHOD(Scroll)(SIZE /*extent*/) override { return E_NOTIMPL; }
    STDMETHOD(OnUIDeactivate)(BOOL /*undoable*/) override { return S_OK; }
    STDMETHOD(OnInPlaceDeactivate)() override { return S_OK; }
    STDMETHOD(DiscardUndoState)() override { return E_NOTIMPL; }
    STDMETHOD(DeactivateAndUndo)() override { return E_NOTIMPL; }
    // The child keeps the rectangle its creator gave it.
    STDMETHOD(OnPosRectChange)(LPCRECT /*position*/) override { return E_NOTIMPL; }

  private:
    ~HostedSite() { child_->Release(); }

    IOleObject* child_;
    // Borrowed: the site never destroys this window.
    HWND parent_;
    RECT rect_;
};

namespace {

// The child's own window, when it made one, takes the creator's style and id.
void ApplyStyle(IOleObject* child, DWORD style, UINT id) {
    IOleInPlaceObject* inPlace = nullptr;
    HWND window = nullptr;
    if (SUCCEEDED(
            child->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
        if (SUCCEEDED(inPlace->GetWindow(&window)) && window != nullptr) {
            // This replaces the whole style rather than adding to it, so `style` must carry every
            // bit the window is to keep, WS_CHILD included.
            SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(style));
            SetWindowLongPtrW(window, GWLP_ID, static_cast<LONG_PTR>(id));
        }
        inPlace->Release();
    }
}

}  // namespace

HostedSite* SiteHostedControl(IDispatch* control, HWND parent, DWORD style, const RECT& rect,
                              UINT id) {
    IOleObject* child = nullptr;
    // The parent is tested first, so that a null one returns before there is a reference to
    // release.
    if (parent == nullptr ||
        FAILED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&child)))) {
        return nullptr;
    }
    auto* site = new (std::nothrow) HostedSite(child, parent, rect);
    // The site must be set before the verb runs, because activation works through it, and
    // ApplyStyle must follow, because the child's window may not exist earlier.
    if (site != nullptr && SUCCEEDED(child->SetClientSite(site)) &&
        SUCCEEDED(child->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, parent, &rect))) {
        ApplyStyle(child, style, id);
    } else if (site != nullptr) {
        site->Unsite();
        site->Release();
        site = nullptr;
    }
    child->Release();
    return site;
}

void UnsiteHostedControl(HostedSite* site) {
    if (site != nullptr) {
        site->Unsite();
        site->Release();
    }
}

}  // namespace tesselo::platform
