// Connection points for the event interface and IPropertyNotifySink: a container advises and
// unadvises, and enumerates what it advised. The control fires nothing.
#include "Checks.h"

namespace container {
namespace {

// A sink that answers only IDispatch, as a scripting host's event sink does, and
// IPropertyNotifySink.
class Sink final : public IDispatch, public IPropertyNotifySink {
  public:
    // Both bases derive from IUnknown, so a Sink holds two interface pointers with different
    // addresses. IUnknown is answered with the IDispatch one, which keeps the COM identity the
    // same on every query.
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        *object = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *object = static_cast<IDispatch*>(this);
        } else if (IsEqualIID(riid, IID_IPropertyNotifySink)) {
            *object = static_cast<IPropertyNotifySink*>(this);
        }
        if (*object == nullptr) {
            return E_NOINTERFACE;
        }
        // One count serves both interfaces, so a reference taken through either of them shows up
        // in the check at the end of CheckPoint.
        ++references;
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++references; }
    // Nothing is deleted at zero, because the sink is a local of CheckPoint. The count only
    // records who still holds it.
    STDMETHOD_(ULONG, Release)() override { return --references; }
    STDMETHOD(GetTypeInfoCount)(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Counts a fired event and reports success; OnChanged adds to the same counter, so zero means
    // neither interface was notified.
    STDMETHOD(Invoke)
    (DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        ++events;
        return S_OK;
    }
    STDMETHOD(OnChanged)(DISPID) override {
        ++events;
        return S_OK;
    }
    STDMETHOD(OnRequestEdit)(DISPID) override { return S_OK; }

    // Starts at 1 for the local variable itself, so a value above 1 means somebody else holds the
    // sink.
    ULONG references = 1;
    int events = 0;
};

void CheckPoint(IConnectionPointContainer* container, const IID& iid, const char* name) {
    Sink sink;
    IConnectionPoint* point = nullptr;
    if (!CheckResult(container->FindConnectionPoint(iid, &point), S_OK,
                     std::string("FindConnectionPoint ") + name)) {
        return;
    }
    DWORD cookie = 0;
    // The cast chooses one of the two IUnknown bases, as an implicit conversion would be
    // ambiguous. The point asks the sink for the interface it needs through QueryInterface.
    CheckResult(point->Advise(static_cast<IDispatch*>(&sink), &cookie), S_OK,
                std::string("Advise ") + name);
    Check(cookie != 0 && sink.references > 1, std::string(name) + ": the sink is held");
    IEnumConnections* connections = nullptr;
    CONNECTDATA connection{};
    ULONG fetched = 0;
    if (SUCCEEDED(point->EnumConnections(&connections))) {
        connections->Next(1, &connection, &fetched);
        if (fetched == 1) {
            // The enumerator hands out pUnk with a reference of its own. Unless it is given back,
            // the sink's count could not return to 1 below.
            connection.pUnk->Release();
        }
        connections->Release();
    }
    Check(fetched == 1 && connection.dwCookie == cookie, std::string(name) + ": one connection");
    CheckResult(point->Unadvise(cookie), S_OK, std::string("Unadvise ") + name);
    // The cookie died with the first call, so using it a second time has to be refused.
    CheckResult(point->Unadvise(cookie), CONNECT_E_NOCONNECTION,
                std::string("Unadvise ") + name + " again");
    Check(sink.references == 1 && sink.events == 0,
          std::string(name) + ": the sink is released and was never called");
    point->Release();
}

}  // namespace

void RunConnectionPoints() {
    IUnknown* control = CreateControl();
    IConnectionPointContainer* container = nullptr;
    if (!Check(control != nullptr &&
                   SUCCEEDED(control->QueryInterface(IID_IConnectionPointContainer,
                                                     reinterpret_cast<void**>(&container))),
               "IConnectionPointContainer")) {
        return;
    }
    CheckPoint(container, Guid(kEventsIid), "_DTesseloEvents");
    CheckPoint(container, IID_IPropertyNotifySink, "IPropertyNotifySink");
    IConnectionPoint* none = nullptr;
    // The control does implement IOleObject, but as an incoming interface, so it has no connection
    // point for it.
    CheckResult(container->FindConnectionPoint(IID_IOleObject, &none), CONNECT_E_NOCONNECTION,
                "no connection point for another interface");
    IEnumConnectionPoints* points = nullptr;
    // Three slots for two expected points: a third one would make fetched 3 and fail the check,
    // where an array of two would hide it.
    IConnectionPoint* each[3] = {};
    ULONG fetched = 0;
    if (SUCCEEDED(container->EnumConnectionPoints(&points))) {
        points->Next(3, each, &fetched);
        for (ULONG i = 0; i < fetched; ++i) {
            each[i]->Release();
        }
        points->Release();
    }
    Check(fetched == 2, "EnumConnectionPoints lists the two");
    container->Release();
    control->Release();
}

}  // namespace container
