// A site of the test's own that offers no windowless activation: the control is quick
// activated by it, then activated in place in a child window of its own, which paints the
// placeholder, moves with SetObjectRects and goes with InPlaceDeactivate.
#include <cstdlib>
#include <fstream>
#include <string>

#include "Pixels.h"
#include "control/HostProxy.h"

namespace container {
namespace {

// Answers the control's questions during activation and counts its notifications. QuickActivate
// hands it over as client site, CheckOwnWindow passes it to DoVerb, and the public counters are
// then compared with the calls expected.
class WindowedSite final : public IOleClientSite, public IOleInPlaceSite {
  public:
    explicit WindowedSite(HWND window) : window_(window) {}

    // Asking for the windowless site interfaces ends in E_NOINTERFACE, which is what drives the
    // control to a window of its own. IUnknown is answered through IOleClientSite each time, since
    // COM compares objects by that pointer; the casts matter because the two bases have separate
    // vtables.
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        *object = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite)) {
            *object = static_cast<IOleClientSite*>(this);
        } else if (IsEqualIID(riid, IID_IOleInPlaceSite) || IsEqualIID(riid, IID_IOleWindow)) {
            *object = static_cast<IOleInPlaceSite*>(this);
        }
        return *object != nullptr ? S_OK : E_NOINTERFACE;
    }
    // The site lives on the test's stack, longer than the control holds it.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }

    STDMETHOD(SaveObject)() override { return S_OK; }
    STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker** moniker) override {
        *moniker = nullptr;
        return E_NOTIMPL;
    }
    // There is no container object behind this site, so the pointer is cleared and the call
    // refused.
    STDMETHOD(GetContainer)(IOleContainer** container) override {
        *container = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD(ShowObject)() override { return S_OK; }
    STDMETHOD(OnShowWindow)(BOOL) override { return S_OK; }
    STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }

    STDMETHOD(GetWindow)(HWND* window) override {
        *window = window_;
        return S_OK;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    // S_OK is the consent to activate in place; S_FALSE would refuse it.
    STDMETHOD(CanInPlaceActivate)() override { return S_OK; }
    STDMETHOD(OnInPlaceActivate)() override {
        ++activations;
        return S_OK;
    }
    STDMETHOD(OnUIActivate)() override {
        ++uiActivations;
        return S_OK;
    }
    // Hands out no frame or document interface, just the window handle in `info`. Position and
    // clip are the same rectangle, so nothing of the control is cut off.
    STDMETHOD(GetWindowContext)
    (IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position, LPRECT clip,
     LPOLEINPLACEFRAMEINFO info) override {
        *frame = nullptr;
        *document = nullptr;
        *position = kPosition;
        *clip = kPosition;
        info->fMDIApp = FALSE;
        info->hwndFrame = window_;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHOD(Scroll)(SIZE) override { return E_NOTIMPL; }
    STDMETHOD(OnUIDeactivate)(BOOL) override {
        ++uiDeactivations;
        return S_OK;
    }
    STDMETHOD(OnInPlaceDeactivate)() override {
        ++deactivations;
        return S_OK;
    }
    STDMETHOD(DiscardUndoState)() override { return E_NOTIMPL; }
    STDMETHOD(DeactivateAndUndo)() override { return E_NOTIMPL; }
    STDMETHOD(OnPosRectChange)(LPCRECT) override { return E_NOTIMPL; }

    // Left, top, right and bottom in the frame's client area: 130 - 10 = 120 wide and 70 - 10 = 60
    // high, the size CheckOwnWindow expects of the control's window.
    static constexpr RECT kPosition{10, 10, 130, 70};
    // The counters are compared with exactly 1, so a notification sent twice fails the check just
    // as a missing one does.
    int activations = 0;
    int uiActivations = 0;
    int uiDeactivations = 0;
    int deactivations = 0;

  private:
    HWND window_;
};

// Gives the control its site in a single call and reads back what it reports about itself. It has
// to run before CheckOwnWindow, which activates the control in that site.
void QuickActivate(IUnknown* control, WindowedSite* site) {
    IQuickActivate* quick = nullptr;
    if (!Check(SUCCEEDED(
                   control->QueryInterface(IID_IQuickActivate, reinterpret_cast<void**>(&quick))),
               "IQuickActivate")) {
        return;
    }
    // Zeroed first, so that the optional interfaces of the container are null and just the client
    // site is offered; cbSize tells the control which layout it has been given.
    QACONTAINER container{};
    container.cbSize = sizeof container;
    container.pClientSite = site;
    QACONTROL answer{};
    answer.cbSize = sizeof answer;
    CheckResult(quick->QuickActivate(&container, &answer), S_OK, "QuickActivate");
    Check(answer.dwMiscStatus == 0x20591, "QuickActivate reports the misc status");
    Check((answer.dwViewStatus & VIEWSTATUS_OPAQUE) != 0, "QuickActivate reports an opaque view");
    // In HIMETRIC units of 0.01 mm, so 30 by 15 mm.
    SIZEL extent{3000, 1500};
    SIZEL read{};
    quick->SetContentExtent(&extent);
    quick->GetContentExtent(&read);
    Check(read.cx == 3000 && read.cy == 1500, "the content extent set is the one read");
    quick->Release();
    IOleObject* object = nullptr;
    IOleClientSite* held = nullptr;
    control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object));
    object->GetClientSite(&held);
    // Pointers can be compared directly because the site has one IOleClientSite base.
    Check(held == site, "QuickActivate sets the client site");
    object->Release();
}

// A host proxy the connection never converts anything with: it only lets the indicator show.
class IdleProxy final : public IQRVControlProxy {
  public:
    LONG ConvertData(LONG, HGLOBAL, LONG, LONG_PTR*, LONG) override { return -1; }
};

// With a host proxy, a connection search shows the indicator, sited in the control's own
// window, with the style and rectangle its creator gives it; no camera answers here.
void CheckIndicatorInOwnWindow(IOleObject* object, HWND own) {
    IdleProxy proxy;
    VARIANT args[1];
    VariantInit(&args[0]);
    args[0].vt = VT_BYREF | VT_I4;
    // The variant carries the address of the proxy's interface. The static_cast comes first so
    // that the address is that of the IQRVControlProxy part; the second cast merely fits it to the
    // variant's field.
    args[0].plVal = reinterpret_cast<LONG*>(static_cast<IQRVControlProxy*>(&proxy));
    CallByName(object, L"Initialize", DISPATCH_METHOD, args, 1, nullptr);
    VARIANT connect;
    VariantInit(&connect);
    connect.vt = VT_BOOL;
    connect.boolVal = VARIANT_TRUE;
    LONG status = 0;
    CallByName(object, L"Connect", DISPATCH_METHOD, &connect, 1, &status);
    Check(status == -100002, "Connect finds no camera");
    // The indicator appends to the file named by this same variable and closes it after each line,
    // so its lines can be read here while the control is still alive.
    const char* path = std::getenv("TESSELO_PROGRESS_LOG");
    std::ifstream log(path != nullptr ? path : "");
    const std::string logged((std::istreambuf_iterator<char>(log)),
                             std::istreambuf_iterator<char>());
    Check(logged.find("InPlaceActivate child of TesseloControlWindow") != std::string::npos &&
              logged.find("InPlaceDeactivate") != std::string::npos,
          "the indicator was sited in the control's own window during the search");
    // GW_CHILD gives the first child window, so null means that the indicator's site window has
    // been destroyed.
    Check(GetWindow(own, GW_CHILD) == nullptr, "and is gone from it afterwards");
}

// Takes the control through one activation: in place, painted, UI active, moved, deactivated,
// hidden. The steps build on each other, as the window from the first is used until
// InPlaceDeactivate destroys it.
void CheckOwnWindow(IOleObject* object, IOleInPlaceObject* inPlace, WindowedSite* site,
                    HWND frame) {
    RECT position = WindowedSite::kPosition;
    CheckResult(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, frame, &position), S_OK,
                "DoVerb(OLEIVERB_INPLACEACTIVATE)");
    HWND own = nullptr;
    inPlace->GetWindow(&own);
    Check(own != nullptr && GetParent(own) == frame,
          "without windowless activation, a child window of the site's");
    Check(site->activations == 1, "the site is told of the activation");
    RECT client{};
    GetClientRect(own, &client);
    Check(client.right == 120 && client.bottom == 60, "the window has the site's rectangle");
    // Forces the pending paint now; otherwise the copy below could run before the control has
    // drawn anything.
    UpdateWindow(own);
    Dib shown(120, 60, 0x00FF00);
    HDC dc = GetDC(own);
    BitBlt(shown.Dc(), 0, 0, 120, 60, dc, 0, 0, SRCCOPY);
    ReleaseDC(own, dc);
    // GDI may batch drawing calls, so the copy has to be completed before the pixels are examined.
    GdiFlush();
    CheckPlaceholder(shown, RECT{0, 0, 120, 60}, kBlack, kWhite, "the control's own window");
    CheckIndicatorInOwnWindow(object, own);
    CheckResult(object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site, 0, frame, &position), S_OK,
                "DoVerb(OLEIVERB_UIACTIVATE)");
    Check(site->uiActivations == 1, "the site is told of the UI activation");
    // The window has no border, so its client area is expected to be the full 60 by 30 of this
    // rectangle.
    const RECT moved{0, 0, 60, 30};
    inPlace->SetObjectRects(&moved, &moved);
    GetClientRect(own, &client);
    Check(client.right == 60 && client.bottom == 30, "SetObjectRects moves the window");
    CheckResult(inPlace->InPlaceDeactivate(), S_OK, "InPlaceDeactivate");
    // The control was UI active, so leaving has two stages and the site must hear of both, once
    // each.
    Check(!IsWindow(own) && site->uiDeactivations == 1 && site->deactivations == 1,
          "deactivation destroys the window and tells the site");
    // Hiding is asked for after the window has gone, and must still succeed.
    CheckResult(object->DoVerb(OLEIVERB_HIDE, nullptr, site, 0, frame, &position), S_OK,
                "DoVerb(OLEIVERB_HIDE)");
}

}  // namespace

void RunOwnSite() {
    HWND frame = CreateWindowExW(0, L"STATIC", L"site", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 240,
                                 160, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    WindowedSite site(frame);
    IUnknown* control = CreateControl();
    if (!Check(control != nullptr, "control created")) {
        return;
    }
    QuickActivate(control, &site);
    IOleObject* object = nullptr;
    IOleInPlaceObject* inPlace = nullptr;
    control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object));
    control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace));
    CheckOwnWindow(object, inPlace, &site, frame);
    // The site's reference count is a constant and keeps nothing alive, so the control has to let
    // go of the site before this function returns and the object disappears.
    object->SetClientSite(nullptr);
    inPlace->Release();
    object->Release();
    control->Release();
    DestroyWindow(frame);
}

}  // namespace container
