// The control as a container embeds it: identity, IOleObject, IOleControl, its property
// pages, its class information and quick activation.
#include "platform/win32/ControlInterfaces.h"

#include <cstddef>
#include <cstring>
#include <cwchar>

#include "platform/OleControl.h"
#include "platform/win32/Enumerator.h"
#include "platform/win32/HeldInterface.h"

namespace tesselo::platform {
namespace {

// The extent a container sees before it sets one: 100 x 50 pixels at 96 pixels per inch, in
// HIMETRIC (hundredths of a millimetre).
constexpr LONG kDefaultWidth = 2646;
// An inch is 2540 HIMETRIC units: 100 * 2540 / 96 = 2645.8 and 50 * 2540 / 96 = 1322.9, each
// rounded to the nearest unit.
constexpr LONG kDefaultHeight = 1323;

// Not const because OLEVERB holds a pointer to writable text. CopyOut gives callers a copy, so
// this array itself is not handed to be freed.
wchar_t kPropertiesVerbName[] = L"&Properties...";

// Pairs an interface id with the function that finds that interface inside the object. A function
// is needed because each base class sits at its own offset.
struct InterfaceEntry {
    const IID* iid;
    void* (*cast)(ControlInterfaces*);
};

// The cast to the interface must come before the conversion to void*, since it applies the base's
// offset. Converting `self` directly would give one address for all interfaces, and calls would go
// through the wrong table.
template <class Interface>
void* As(ControlInterfaces* self) {
    return static_cast<Interface*>(self);
}

// An interface that others extend is reached through one of them, whose method table begins with
// the base's methods. IOleWindow and IPersist must go that way, because each is inherited along
// several paths and a direct cast would be ambiguous. IUnknown is absent: identity belongs to the
// control.
const InterfaceEntry kInterfaces[] = {
    {&IID_IOleObject, &As<IOleObject>},
    {&IID_IOleWindow, &As<IOleInPlaceObjectWindowless>},
    {&IID_IOleInPlaceObject, &As<IOleInPlaceObjectWindowless>},
    {&IID_IOleInPlaceObjectWindowless, &As<IOleInPlaceObjectWindowless>},
    {&IID_IOleInPlaceActiveObject, &As<IOleInPlaceActiveObject>},
    {&IID_IOleControl, &As<IOleControl>},
    {&IID_IViewObject, &As<IViewObjectEx>},
    {&IID_IViewObject2, &As<IViewObjectEx>},
    {&IID_IViewObjectEx, &As<IViewObjectEx>},
    {&IID_IPersist, &As<IPersistStreamInit>},
    {&IID_IPersistStreamInit, &As<IPersistStreamInit>},
    {&IID_IPersistStorage, &As<IPersistStorage>},
    {&IID_IPersistPropertyBag, &As<IPersistPropertyBag>},
    {&IID_IConnectionPointContainer, &As<IConnectionPointContainer>},
    {&IID_ISpecifyPropertyPages, &As<ISpecifyPropertyPages>},
    {&IID_IProvideClassInfo, &As<IProvideClassInfo2>},
    {&IID_IProvideClassInfo2, &As<IProvideClassInfo2>},
    {&IID_IQuickActivate, &As<IQuickActivate>},
};

}  // namespace

// The plain copy would share the name's text, so it is replaced by one from the task allocator,
// which the receiver frees with CoTaskMemFree. The length includes the terminator: 14 characters
// need 15 elements. If the allocation fails, the name is null rather than the shared pointer.
void CopyOut(const OLEVERB& verb, OLEVERB* out) {
    *out = verb;
    const size_t bytes = (std::wcslen(verb.lpszVerbName) + 1) * sizeof(wchar_t);
    out->lpszVerbName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (out->lpszVerbName != nullptr) {
        std::memcpy(out->lpszVerbName, verb.lpszVerbName, bytes);
    }
}

// The connection points only store the references given to them, so passing *this before
// construction ends does no harm. The interface ids are kept by reference too and must outlive the
// object.
ControlInterfaces::ControlInterfaces(COleControl& control)
    : control_(control),
      extent_{kDefaultWidth, kDefaultHeight},
      events_(*this, ControlEventsIid()),
      propertyNotify_(*this, IID_IPropertyNotifySink) {}

// Deactivation comes first, while the client site and the sinks are still held. Sinks left in the
// two connection points are released afterwards, by those members' own destructors.
ControlInterfaces::~ControlInterfaces() {
    InPlaceDeactivate();
    ReleaseHeld(&site_);
    ReleaseHeld(&adviseHolder_);
    ReleaseHeld(&viewSink_);
}

ControlInterfaces* NewControlInterfaces(COleControl& control) {
    return new (std::nothrow) ControlInterfaces(control);
}

void DeleteControlInterfaces(ControlInterfaces* interfaces) {
    delete interfaces;
}

// Adds no reference, so whoever hands the pointer on to a client must add it.
void* ControlInterfaces::Find(REFIID riid) {
    for (const InterfaceEntry& entry : kInterfaces) {
        if (IsEqualIID(riid, *entry.iid)) {
            return entry.cast(this);
        }
    }
    return nullptr;
}

// Goes through the control's IDispatch so that the same pointer is returned each time, as COM
// requires when clients compare identities.
IUnknown* ControlInterfaces::Identity() {
    return static_cast<IDispatch*>(&control_);
}

// This and the next two methods forward to the control, so a reference taken on an interface here
// counts for the control, and Release here does not itself delete this object.
STDMETHODIMP ControlInterfaces::QueryInterface(REFIID riid, void** object) {
    return control_.QueryInterface(riid, object);
}

STDMETHODIMP_(ULONG) ControlInterfaces::AddRef() {
    return control_.AddRef();
}

STDMETHODIMP_(ULONG) ControlInterfaces::Release() {
    return control_.Release();
}

// ---- IOleObject ----------------------------------------------------------------------------

STDMETHODIMP ControlInterfaces::SetClientSite(IOleClientSite* site) {
    ReplaceHeld(&site_, site);
    return S_OK;
}

STDMETHODIMP ControlInterfaces::GetClientSite(IOleClientSite** site) {
    if (site == nullptr) {
        return E_POINTER;
    }
    *site = site_;
    // Having no site is not an error: the caller gets S_OK and a null pointer.
    if (site_ != nullptr) {
        site_->AddRef();
    }
    return S_OK;
}

STDMETHODIMP ControlInterfaces::SetHostNames(LPCOLESTR /*containerApp*/,
                                             LPCOLESTR /*containerObject*/) {
    return S_OK;
}

STDMETHODIMP ControlInterfaces::Close(DWORD /*saveOption*/) {
    // Nothing is ever modified, so no save option has anything to save.
    InPlaceDeactivate();
    // The holder exists only once someone has called Advise; without it there is nobody to tell.
    if (adviseHolder_ != nullptr) {
        adviseHolder_->SendOnClose();
    }
    return S_OK;
}

STDMETHODIMP ControlInterfaces::SetMoniker(DWORD /*which*/, IMoniker* /*moniker*/) {
    return E_NOTIMPL;
}

STDMETHODIMP ControlInterfaces::GetMoniker(DWORD /*assign*/, DWORD /*which*/, IMoniker** moniker) {
    if (moniker != nullptr) {
        *moniker = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP ControlInterfaces::InitFromData(IDataObject* /*data*/, BOOL /*creation*/,
                                             DWORD /*reserved*/) {
    return E_NOTIMPL;
}

STDMETHODIMP ControlInterfaces::GetClipboardData(DWORD /*reserved*/, IDataObject** data) {
    if (data != nullptr) {
        *data = nullptr;
    }
    return E_NOTIMPL;
}

// Handles the standard activation verbs here and passes the others to the control. The primary
// verb asks for UI activation, while show asks only for in-place activation.
STDMETHODIMP ControlInterfaces::DoVerb(LONG verb, LPMSG /*message*/, IOleClientSite* site,
                                       LONG /*index*/, HWND parent, LPCRECT position) {
    switch (verb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_UIACTIVATE:
            return ActivateInPlace(true, site, parent, position);
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
            return ActivateInPlace(false, site, parent, position);
        case OLEIVERB_HIDE:
            UIDeactivate();
            // A windowless control has no window to hide. One with a window keeps it, hidden,
            // rather than destroying it.
            if (window_ != nullptr) {
                ShowWindow(window_, SW_HIDE);
            }
            return S_OK;
        default:
            break;
    }
    // The rest are the verbs of the control's message map, the properties verb among them.
    const HRESULT result = control_.DoVerb(verb);
    // OLEOBJ_S_INVALIDVERB is a success code. For verbs the control does not know, 7 returns it
    // unchanged, while a negative one such as -9 becomes the failure E_NOTIMPL.
    return result == OLEOBJ_S_INVALIDVERB && verb < 0 ? E_NOTIMPL : result;
}

STDMETHODIMP ControlInterfaces::EnumVerbs(IEnumOLEVERB** verbs) {
    std::vector<OLEVERB> items;
    for (const OleVerbEntry& entry : control_.GetVerbMap()) {
        // Static because the entries keep a pointer to it beyond this loop, and a real string
        // rather than null because CopyOut measures names with wcslen.
        static wchar_t unnamed[] = L"";
        const bool properties = entry.verb == OLEIVERB_PROPERTIES;
        items.push_back(OLEVERB{entry.verb, properties ? kPropertiesVerbName : unnamed, 0,
                                OLEVERBATTRIB_ONCONTAINERMENU});
    }
    return Enumerator<IEnumOLEVERB, OLEVERB, &IID_IEnumOLEVERB>::Make(std::move(items), verbs);
}

STDMETHODIMP ControlInterfaces::Update() {
    return S_OK;
}

STDMETHODIMP ControlInterfaces::IsUpToDate() {
    return S_OK;
}

STDMETHODIMP ControlInterfaces::GetUserClassID(CLSID* clsid) {
    return GetClassID(clsid);
}

STDMETHODIMP ControlInterfaces::GetUserType(DWORD form, LPOLESTR* userType) {
    return OleRegGetUserType(ControlClassId(), form, userType);
}

STDMETHODIMP ControlInterfaces::SetExtent(DWORD aspect, SIZEL* size) {
    if (size == nullptr) {
        return E_POINTER;
    }
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    // Stored as given, in HIMETRIC and without a range check. Neither the window nor the in-place
    // position is changed here.
    extent_ = *size;
    return S_OK;
}

STDMETHODIMP ControlInterfaces::GetExtent(DWORD aspect, SIZEL* size) {
    if (size == nullptr) {
        return E_POINTER;
    }
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    *size = extent_;
    return S_OK;
}

STDMETHODIMP ControlInterfaces::Advise(IAdviseSink* sink, DWORD* connection) {
    // The holder is made by the first Advise and then reused. Until then Unadvise can only answer
    // that there is no connection.
    if (adviseHolder_ == nullptr && FAILED(CreateOleAdviseHolder(&adviseHolder_))) {
        return E_OUTOFMEMORY;
    }
    return adviseHolder_->Advise(sink, connection);
}

STDMETHODIMP ControlInterfaces::Unadvise(DWORD connection) {
    return adviseHolder_ != nullptr ? adviseHolder_->Unadvise(connection) : OLE_E_NOCONNECTION;
}

STDMETHODIMP ControlInterfaces::EnumAdvise(IEnumSTATDATA** advise) {
    if (advise == nullptr) {
        return E_POINTER;
    }
    *advise = nullptr;
    // With no holder the call succeeds with a null enumerator, so callers must test the pointer
    // and not just the result.
    return adviseHolder_ != nullptr ? adviseHolder_->EnumAdvise(advise) : S_OK;
}

// A class whose status cannot be read reports 0 and still S_OK, so a container cannot tell that
// case from a status without flags.
STDMETHODIMP ControlInterfaces::GetMiscStatus(DWORD aspect, DWORD* status) {
    if (status == nullptr) {
        return E_POINTER;
    }
    // What registration wrote for the class, so that the two never differ.
    if (FAILED(OleRegGetMiscStatus(ControlClassId(), aspect, status))) {
        *status = 0;
    }
    return S_OK;
}

STDMETHODIMP ControlInterfaces::SetColorScheme(LOGPALETTE* /*palette*/) {
    return E_NOTIMPL;
}

// ---- IOleControl ---------------------------------------------------------------------------

STDMETHODIMP ControlInterfaces::GetControlInfo(CONTROLINFO* info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    // No mnemonics and no accelerators.
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
}

STDMETHODIMP ControlInterfaces::OnMnemonic(MSG* /*message*/) {
    return E_NOTIMPL;
}

STDMETHODIMP ControlInterfaces::OnAmbientPropertyChange(DISPID /*dispid*/) {
    return S_OK;
}

// Freezes nest: two freezes and one unfreeze leave the count at 1. An unfreeze too many is
// ignored, since the unsigned count would otherwise wrap to its largest value.
STDMETHODIMP ControlInterfaces::FreezeEvents(BOOL freeze) {
    if (freeze) {
        ++frozenEvents_;
    } else if (frozenEvents_ > 0) {
        --frozenEvents_;
    }
    return S_OK;
}

// ---- Property pages, class information, quick activation ----------------------------------

STDMETHODIMP ControlInterfaces::GetPages(CAUUID* pages) {
    if (pages == nullptr) {
        return E_POINTER;
    }
    const auto entries = control_.GetPropPages();
    pages->cElems = 0;
    // One spare element keeps the request above zero bytes when there are no pages. Two pages
    // allocate 3 * 16 = 48 bytes but report two elements. The caller frees the array with
    // CoTaskMemFree.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * (entries.size() + 1)));
    if (pages->pElems == nullptr) {
        return E_OUTOFMEMORY;
    }
    for (const PropPageEntry& entry : entries) {
        // The count doubles as the write position, so it always matches the number of elements
        // filled.
        pages->pElems[pages->cElems++] = *entry.clsid;
    }
    return S_OK;
}

STDMETHODIMP ControlInterfaces::GetClassInfo(ITypeInfo** typeInfo) {
    if (typeInfo == nullptr) {
        return E_POINTER;
    }
    return ModuleTypeInfo(true, typeInfo);
}

STDMETHODIMP ControlInterfaces::GetGUID(DWORD kind, GUID* guid) {
    if (guid == nullptr) {
        return E_POINTER;
    }
    // Only the default event interface can be asked for; for any other kind the result is cleared
    // before the call fails.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *guid = GUID_NULL;
        return E_INVALIDARG;
    }
    *guid = ControlEventsIid();
    return S_OK;
}

// Does in one call what a container would otherwise do in several: sets the site, connects the
// sinks and returns status and cookies.
STDMETHODIMP ControlInterfaces::QuickActivate(QACONTAINER* container, QACONTROL* control) {
    if (container == nullptr || control == nullptr) {
        return E_POINTER;
    }
    // The container's structure may be a shorter one, but must reach through pUnkEventSink, the
    // last of the fields read here. The control's structure is filled in, so it must have its full
    // size.
    if (container->cbSize < offsetof(QACONTAINER, pUnkEventSink) + sizeof(IUnknown*) ||
        control->cbSize < sizeof(QACONTROL)) {
        return E_INVALIDARG;
    }
    SetClientSite(container->pClientSite);
    if (container->pAdviseSink != nullptr) {
        SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
    }
    control->cbSize = sizeof(QACONTROL);
    GetMiscStatus(DVASPECT_CONTENT, &control->dwMiscStatus);
    GetViewStatus(&control->dwViewStatus);
    // The cookies start at 0 and the results of Advise are not passed on. A sink that was refused
    // therefore shows only as a cookie of 0, while the call itself returns S_OK.
    control->dwEventCookie = 0;
    control->dwPropNotifyCookie = 0;
    control->dwPointerActivationPolicy = 0;
    if (container->pUnkEventSink != nullptr) {
        events_.Advise(container->pUnkEventSink, &control->dwEventCookie);
    }
    if (container->pPropertyNotifySink != nullptr) {
        propertyNotify_.Advise(container->pPropertyNotifySink, &control->dwPropNotifyCookie);
    }
    return S_OK;
}

STDMETHODIMP ControlInterfaces::SetContentExtent(LPSIZEL size) {
    return SetExtent(DVASPECT_CONTENT, size);
}

// Reads the same extent that SetExtent and SetContentExtent write; before either is called, that
// is the default of 2646 by 1323.
STDMETHODIMP ControlInterfaces::GetContentExtent(LPSIZEL size) {
    return GetExtent(DVASPECT_CONTENT, size);
}

}  // namespace tesselo::platform
