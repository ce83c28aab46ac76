// The control's connection points: its event interface and IPropertyNotifySink. The control
// fires no event and sends no change notice, but a container advises both and must be able
// to undo that.
#include "platform/win32/ControlInterfaces.h"
#include "platform/win32/Enumerator.h"

namespace tesselo::platform {

// A container may go away without undoing its connections; the references still in the list are
// given back here.
ConnectionPoint::~ConnectionPoint() {
    for (const CONNECTDATA& sink : sinks_) {
        sink.pUnk->Release();
    }
}

// Only the point's own interfaces are answered and nothing is passed on to the control: the point
// has a COM identity of its own, although it shares the control's reference count.
STDMETHODIMP ConnectionPoint::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPoint)) {
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// A connection point lives as long as its control.
STDMETHODIMP_(ULONG) ConnectionPoint::AddRef() {
    return owner_.AddRef();
}

STDMETHODIMP_(ULONG) ConnectionPoint::Release() {
    return owner_.Release();
}

STDMETHODIMP ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (iid == nullptr) {
        return E_POINTER;
    }
    *iid = iid_;
    return S_OK;
}

// The caller receives a reference on the control and must release it. The cast selects the
// container interface's own base within the owner.
STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (container == nullptr) {
        return E_POINTER;
    }
    *container = static_cast<IConnectionPointContainer*>(&owner_);
    owner_.AddRef();
    return S_OK;
}

// The cookie is cleared first, so a refused sink leaves 0 there. Asking for IPropertyNotifySink is
// final, while an event sink gets a second chance through IDispatch.
STDMETHODIMP ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (sink == nullptr || cookie == nullptr) {
        return E_POINTER;
    }
    *cookie = 0;
    // Receives the interface from whichever query succeeds. That query already added the reference
    // the list keeps, so there is no further AddRef.
    IUnknown* held = nullptr;
    // An event sink may answer only IDispatch, as scripting hosts' sinks do.
    if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&held))) &&
        (IsEqualIID(iid_, IID_IPropertyNotifySink) ||
         FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&held))))) {
        return CONNECT_E_CANNOTCONNECT;
    }
    // Cookies count up from 1 and a removed one is not handed out again by the next Advise, which
    // leaves 0 free to mean no connection.
    sinks_.push_back(CONNECTDATA{held, nextCookie_});
    *cookie = nextCookie_++;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::Unadvise(DWORD cookie) {
    for (auto sink = sinks_.begin(); sink != sinks_.end(); ++sink) {
        if (sink->dwCookie == cookie) {
            // The entry leaves the list before the sink is released, because Release may run the
            // sink's own code, which may call back into this point. The iterator is not used after
            // the erase.
            IUnknown* held = sink->pUnk;
            sinks_.erase(sink);
            held->Release();
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP ConnectionPoint::EnumConnections(IEnumConnections** connections) {
    return Enumerator<IEnumConnections, CONNECTDATA, &IID_IEnumConnections>::Make(sinks_,
                                                                                  connections);
}

STDMETHODIMP ControlInterfaces::EnumConnectionPoints(IEnumConnectionPoints** points) {
    // Both points are members of this object, so these pointers are good only as long as it lives.
    std::vector<IConnectionPoint*> items{&events_, &propertyNotify_};
    return Enumerator<IEnumConnectionPoints, IConnectionPoint*, &IID_IEnumConnectionPoints>::Make(
        std::move(items), points);
}

// The result is cleared first, so an unknown interface leaves null. A point that is found adds its
// reference to the control, so a container holding only the point still keeps the control alive.
STDMETHODIMP ControlInterfaces::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
    if (point == nullptr) {
        return E_POINTER;
    }
    *point = nullptr;
    for (ConnectionPoint* each : {&events_, &propertyNotify_}) {
        if (IsEqualIID(riid, each->Iid())) {
            *point = each;
            each->AddRef();
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

}  // namespace tesselo::platform
