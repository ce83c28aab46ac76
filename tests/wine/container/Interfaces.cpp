// Every interface a container asks for answers, with the control's COM identity, and the
// answers that need no site: misc status, verbs, extent, dirtiness, pages, class info.
#include <vector>

#include "Checks.h"

namespace container {
namespace {

// One row of the table: the interface to ask for and the name its check line prints.
struct Asked {
    const char* name;
    IID iid;
};

// Asks for each interface, then asks the answer for IUnknown and compares that pointer with
// `control`. COM requires the same IUnknown pointer from every interface of one object, so this
// catches an interface that answers from a separate object. It relies on `control` itself being
// the IUnknown pointer.
void CheckIdentity(IUnknown* control) {
    const std::vector<Asked> asked = {
        {"IOleObject", IID_IOleObject},
        {"IOleInPlaceObject", IID_IOleInPlaceObject},
        {"IOleInPlaceObjectWindowless", IID_IOleInPlaceObjectWindowless},
        {"IOleInPlaceActiveObject", IID_IOleInPlaceActiveObject},
        {"IOleControl", IID_IOleControl},
        {"IViewObject", IID_IViewObject},
        {"IViewObject2", IID_IViewObject2},
        {"IViewObjectEx", IID_IViewObjectEx},
        {"IPersistStreamInit", IID_IPersistStreamInit},
        {"IPersistStorage", IID_IPersistStorage},
        {"IPersistPropertyBag", IID_IPersistPropertyBag},
        {"IConnectionPointContainer", IID_IConnectionPointContainer},
        {"ISpecifyPropertyPages", IID_ISpecifyPropertyPages},
        {"IProvideClassInfo", IID_IProvideClassInfo},
        {"IProvideClassInfo2", IID_IProvideClassInfo2},
        {"IQuickActivate", IID_IQuickActivate},
        {"IDispatch", IID_IDispatch},
        {"_DTesselo", Guid(kDispatchIid)},
    };
    // Held through the loop, so that the answer for the control's own dispatch interface can be
    // compared with it.
    IDispatch* dispatch = nullptr;
    control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    for (const Asked& each : asked) {
        IUnknown* answer = nullptr;
        IUnknown* identity = nullptr;
        const HRESULT result = control->QueryInterface(each.iid, reinterpret_cast<void**>(&answer));
        if (SUCCEEDED(result)) {
            // A failed query leaves identity null, which fails the check below and skips the
            // release.
            answer->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
        }
        Check(SUCCEEDED(result) && identity == control,
              std::string(each.name) + " answers with the control's identity");
        if (IsEqualIID(each.iid, Guid(kDispatchIid))) {
            // The dispatch interface's own IID must give the very same pointer as IID_IDispatch,
            // not just the same object.
            Check(answer == dispatch, "_DTesselo is the control's IDispatch");
        }
        if (identity != nullptr) {
            identity->Release();
        }
        if (answer != nullptr) {
            answer->Release();
        }
    }
    if (dispatch != nullptr) {
        dispatch->Release();
    }
}

// A container's advise sink: told when the object closes.
class AdviseSink final : public IAdviseSink {
  public:
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        *object = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IAdviseSink)) {
            *object = static_cast<IAdviseSink*>(this);
            ++references;
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++references; }
    // Never deletes: the sink is a local of CheckAdvise, and the count is there to be read by it.
    STDMETHOD_(ULONG, Release)() override { return --references; }
    STDMETHOD_(void, OnDataChange)(FORMATETC*, STGMEDIUM*) override {}
    STDMETHOD_(void, OnViewChange)(DWORD, LONG) override {}
    STDMETHOD_(void, OnRename)(IMoniker*) override {}
    STDMETHOD_(void, OnSave)() override {}
    STDMETHOD_(void, OnClose)() override { ++closes; }

    ULONG references = 1;
    int closes = 0;
};

// The sink has to be registered before Close and removed after it, so that the notification can
// arrive. Exactly one OnClose is expected, and the count must fall back to 1, the local's own
// reference, once Unadvise has run.
void CheckAdvise(IOleObject* object) {
    AdviseSink sink;
    DWORD cookie = 0;
    CheckResult(object->Advise(&sink, &cookie), S_OK, "IOleObject::Advise");
    CheckResult(object->Close(OLECLOSE_NOSAVE), S_OK, "Close");
    Check(sink.closes == 1, "the advise holder tells the sink of the close");
    CheckResult(object->Unadvise(cookie), S_OK, "IOleObject::Unadvise");
    Check(sink.references == 1, "the sink is released");
}

// The order matters: the default extent is read before SetExtent replaces it, and CheckAdvise
// comes last because it closes the object.
void CheckObject(IOleObject* object) {
    DWORD status = 0;
    CheckResult(object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK, "GetMiscStatus");
    // Compared as a whole value, so a single extra or absent bit fails.
    Check(status == 0x20591, "GetMiscStatus is what registration writes (0x20591)");
    SIZEL extent{};
    object->GetExtent(DVASPECT_CONTENT, &extent);
    Check(extent.cx > 0 && extent.cy > 0, "a default extent in HIMETRIC");
    // HIMETRIC units are hundredths of a millimetre, so this is 50 by 25 mm. The numbers must come
    // back exactly, which rules out a rounding trip through pixels.
    SIZEL wanted{5000, 2500};
    object->SetExtent(DVASPECT_CONTENT, &wanted);
    object->GetExtent(DVASPECT_CONTENT, &extent);
    Check(extent.cx == 5000 && extent.cy == 2500, "the extent set is the extent read");
    IEnumOLEVERB* verbs = nullptr;
    OLEVERB verb{};
    ULONG fetched = 0;
    if (SUCCEEDED(object->EnumVerbs(&verbs)) && verbs != nullptr) {
        // Asks for one verb, so the check concerns the first in the list. The structure was
        // zeroed, so when nothing is fetched the name is null, which CoTaskMemFree accepts.
        verbs->Next(1, &verb, &fetched);
        CoTaskMemFree(verb.lpszVerbName);
        verbs->Release();
    }
    Check(fetched == 1 && verb.lVerb == OLEIVERB_PROPERTIES, "EnumVerbs lists the properties verb");
    CLSID clsid = GUID_NULL;
    object->GetUserClassID(&clsid);
    Check(IsEqualCLSID(clsid, ControlClassId()), "GetUserClassID is the control's class");
    // No client site has been set and none is passed here, so there is no window to activate in,
    // and the exact error is expected.
    CheckResult(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, nullptr, nullptr),
                E_UNEXPECTED, "in-place activation without a site is refused");
    CheckAdvise(object);
}

// Works on the same control after CheckObject, so its extent has already been changed and the
// object closed once.
void CheckInformation(IUnknown* control) {
    IPersistStreamInit* persist = nullptr;
    control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
    // S_FALSE is a success code that means "not dirty", so the exact value is compared; SUCCEEDED
    // could not tell it from S_OK.
    CheckResult(persist->IsDirty(), S_FALSE, "IsDirty: the control keeps no modified flag");
    persist->Release();
    ISpecifyPropertyPages* pages = nullptr;
    CAUUID list{};
    control->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages));
    pages->GetPages(&list);
    // The count is tested first, so pElems is not read when the list is empty.
    Check(list.cElems == 1 && IsEqualGUID(list.pElems[0], Guid(kPropPageClassId)),
          "GetPages gives the General page");
    // GetPages allocates the array with the COM task allocator and the caller frees it.
    CoTaskMemFree(list.pElems);
    pages->Release();
    IProvideClassInfo2* info = nullptr;
    GUID events = GUID_NULL;
    ITypeInfo* coclass = nullptr;
    control->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&info));
    info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events);
    Check(IsEqualGUID(events, Guid(kEventsIid)), "the default source is _DTesseloEvents");
    CheckResult(info->GetClassInfo(&coclass), S_OK, "GetClassInfo");
    if (coclass != nullptr) {
        coclass->Release();
    }
    info->Release();
    IOleControl* oleControl = nullptr;
    CONTROLINFO controlInfo{};
    // The caller fills in the structure's size before passing it in.
    controlInfo.cb = sizeof controlInfo;
    control->QueryInterface(IID_IOleControl, reinterpret_cast<void**>(&oleControl));
    CheckResult(oleControl->GetControlInfo(&controlInfo), S_OK, "GetControlInfo");
    CheckResult(oleControl->FreezeEvents(TRUE), S_OK, "FreezeEvents");
    // Freezing is counted, so each TRUE needs a FALSE to let events through again.
    oleControl->FreezeEvents(FALSE);
    oleControl->Release();
}

}  // namespace

// One control goes through the identity, object and information checks in turn. CheckObject closes
// it, but a close does not end its lifetime: the reference held here keeps it valid for
// CheckInformation.
void RunInterfaces() {
    IUnknown* control = CreateControl();
    if (!Check(control != nullptr, "control created")) {
        return;
    }
    CheckIdentity(control);
    IOleObject* object = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
        CheckObject(object);
        object->Release();
    }
    CheckInformation(control);
    control->Release();
    // OleCreate initialises the object in a storage of the container's.
    MemoryStorage document;
    IOleObject* created = nullptr;
    // OLERENDER_NONE asks for no cached picture, so no format is given. The storage belongs to
    // `document`, which is destroyed after the object made in it has been released.
    CheckResult(OleCreate(ControlClassId(), IID_IOleObject, OLERENDER_NONE, nullptr, nullptr,
                          document.storage, reinterpret_cast<void**>(&created)),
                S_OK, "OleCreate(IID_IOleObject)");
    if (created != nullptr) {
        created->Release();
    }
}

}  // namespace container
