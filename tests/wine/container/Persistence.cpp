// Saving a control into a stream, a storage and a property bag and loading each into a
// second control: the version and the extent travel, OwnerID never does.
#include <map>
#include <string>

#include "Checks.h"

namespace container {
namespace {

// A property put with the new value as its one argument. The result is not looked at; a put that
// failed would leave the saved control without its OwnerID of 77.
void SetOwner(IUnknown* control, LONG value) {
    VARIANT owner;
    VariantInit(&owner);
    owner.vt = VT_I4;
    owner.lVal = value;
    CallByName(control, L"OwnerID", DISPATCH_PROPERTYPUT, &owner, 1, nullptr);
}

LONG Owner(IUnknown* control) {
    // Starts at -1 so that a call that stores nothing does not read as 0, the value CheckLoaded
    // expects.
    LONG value = -1;
    CallByName(control, L"OwnerID", DISPATCH_PROPERTYGET, nullptr, 0, &value);
    return value;
}

SIZEL Extent(IUnknown* control) {
    // Stays zero when IOleObject is refused, which cannot match the 4321 by 1234 that CheckLoaded
    // looks for.
    SIZEL extent{};
    IOleObject* object = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
        object->GetExtent(DVASPECT_CONTENT, &extent);
        object->Release();
    }
    return extent;
}

// A control with an OwnerID and an extent of its own, as a container would have set them.
IUnknown* ConfiguredControl() {
    IUnknown* control = CreateControl();
    IOleObject* object = nullptr;
    if (control != nullptr &&
        SUCCEEDED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
        // Odd numbers that a default is unlikely to equal, so finding them in the second control
        // shows that they travelled. The owner is nonzero for the same reason, as 0 is what a
        // control that loaded no OwnerID should report.
        SIZEL extent{4321, 1234};
        object->SetExtent(DVASPECT_CONTENT, &extent);
        object->Release();
        SetOwner(control, 77);
    }
    return control;
}

// The two halves need each other: the extent proves that something was loaded, and only then does
// an OwnerID of 0 show that it was left out.
void CheckLoaded(IUnknown* loaded, const std::string& how) {
    const SIZEL extent = Extent(loaded);
    Check(extent.cx == 4321 && extent.cy == 1234, how + ": the extent is restored");
    Check(Owner(loaded) == 0, how + ": OwnerID is not persisted");
}

// A property bag in memory, as a container's.
class Bag final : public IPropertyBag {
  public:
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyBag)) {
            *object = static_cast<IPropertyBag*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed: a bag is a local that lives until its scope ends, so references taken
    // by the control do not affect its lifetime.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    // The caller puts the type it wants in value->vt, and the stored value is converted to it: a
    // stored VT_I4 of 5 asked for as VT_BSTR comes back as the string "5". An unknown name gives
    // E_INVALIDARG.
    STDMETHOD(Read)(LPCOLESTR name, VARIANT* value, IErrorLog* /*log*/) override {
        const auto found = values.find(name);
        if (found == values.end()) {
            return E_INVALIDARG;
        }
        return VariantChangeType(value, &found->second, 0, value->vt);
    }
    STDMETHOD(Write)(LPCOLESTR name, VARIANT* value) override {
        VariantInit(&values[name]);
        // VariantCopy makes a deep copy, so the bag keeps its own strings after the caller clears
        // the original.
        return VariantCopy(&values[name], value);
    }
    std::map<std::wstring, VARIANT> values;
};

// The medium travels as void pointer so that one routine serves stream, storage and bag. Each save
// and load pair must cast it back to the same interface.
void RoundTrip(const char* how, HRESULT (*save)(IUnknown*, void*),
               HRESULT (*load)(IUnknown*, void*), void* medium) {
    IUnknown* saved = ConfiguredControl();
    IUnknown* loaded = CreateControl();
    if (!Check(saved != nullptr && loaded != nullptr, std::string(how) + ": two controls")) {
        return;
    }
    CheckResult(save(saved, medium), S_OK, std::string(how) + ": saved");
    CheckResult(load(loaded, medium), S_OK, std::string(how) + ": loaded");
    CheckLoaded(loaded, how);
    saved->Release();
    loaded->Release();
}

// Runs `call` on the control's persistence interface and releases it afterwards; a refused
// QueryInterface is returned as the result. Callers name the template arguments because a lambda
// takes no part in deducing them, though one without captures converts to the function pointer.
template <class Persist, class Medium>
HRESULT WithPersist(IUnknown* control, const IID& iid, HRESULT (*call)(Persist*, Medium*),
                    Medium* medium) {
    Persist* persist = nullptr;
    HRESULT result = control->QueryInterface(iid, reinterpret_cast<void**>(&persist));
    if (SUCCEEDED(result)) {
        result = call(persist, medium);
        persist->Release();
    }
    return result;
}

HRESULT SaveStream(IUnknown* control, void* medium) {
    return WithPersist<IPersistStreamInit, IStream>(
        control, IID_IPersistStreamInit,
        [](IPersistStreamInit* p, IStream* s) { return p->Save(s, TRUE); },
        static_cast<IStream*>(medium));
}
HRESULT LoadStream(IUnknown* control, void* medium) {
    auto* stream = static_cast<IStream*>(medium);
    // Saving leaves the position at the end of the data, and Load reads from the current position,
    // so the stream is rewound first.
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return WithPersist<IPersistStreamInit, IStream>(
        control, IID_IPersistStreamInit,
        [](IPersistStreamInit* p, IStream* s) { return p->Load(s); }, stream);
}
// FALSE tells the control that this storage is not the one it was loaded from.
HRESULT SaveStorage(IUnknown* control, void* medium) {
    return WithPersist<IPersistStorage, IStorage>(
        control, IID_IPersistStorage,
        [](IPersistStorage* p, IStorage* s) { return p->Save(s, FALSE); },
        static_cast<IStorage*>(medium));
}
HRESULT LoadStorage(IUnknown* control, void* medium) {
    return WithPersist<IPersistStorage, IStorage>(
        control, IID_IPersistStorage, [](IPersistStorage* p, IStorage* s) { return p->Load(s); },
        static_cast<IStorage*>(medium));
}
// The two flags ask the control to clear its dirty state and to write all properties, including
// those at their defaults.
HRESULT SaveBag(IUnknown* control, void* medium) {
    return WithPersist<IPersistPropertyBag, IPropertyBag>(
        control, IID_IPersistPropertyBag,
        [](IPersistPropertyBag* p, IPropertyBag* b) { return p->Save(b, TRUE, TRUE); },
        static_cast<IPropertyBag*>(medium));
}
HRESULT LoadBag(IUnknown* control, void* medium) {
    return WithPersist<IPersistPropertyBag, IPropertyBag>(
        control, IID_IPersistPropertyBag,
        [](IPersistPropertyBag* p, IPropertyBag* b) { return p->Load(b, nullptr); },
        static_cast<IPropertyBag*>(medium));
}

// A bag saved by an older version (0.9) loads, and saves as version 1.0.
void CheckOlderVersionConverted() {
    Bag older;
    VARIANT version;
    VariantInit(&version);
    version.vt = VT_I4;
    // The major version is in the high word and the minor in the low word: 0x00009 is 0 and 9, and
    // 0x10000 below is 1 and 0.
    version.lVal = 0x00009;
    older.Write(L"_Version", &version);
    Bag saved;
    IUnknown* control = CreateControl();
    CheckResult(LoadBag(control, &older), S_OK, "an older version's bag loads");
    SaveBag(control, &saved);
    // If the control wrote no version, the lookup inserts a zeroed VARIANT and the comparison
    // fails.
    Check(saved.values[L"_Version"].lVal == 0x10000, "and saves as version 1.0");
    control->Release();
}

void CheckTruncatedStream() {
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    // The first four bytes are a little-endian 200 and only four more follow, so a loader that
    // trusts the count runs out of data.
    const BYTE claims[] = {200, 0, 0, 0, 8, 0, '_', 'V'};  // 200 properties, a name cut short
    stream->Write(claims, sizeof claims, nullptr);
    IUnknown* control = CreateControl();
    Check(FAILED(LoadStream(control, stream)), "a stream that claims more than it holds fails");
    control->Release();
    stream->Release();
}

}  // namespace

void RunPersistence() {
    IStream* stream = nullptr;
    // TRUE makes the stream own its memory, which goes with the last Release.
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    RoundTrip("IPersistStreamInit", &SaveStream, &LoadStream, stream);
    stream->Release();

    MemoryStorage document;
    RoundTrip("IPersistStorage", &SaveStorage, &LoadStorage, document.storage);

    Bag bag;
    RoundTrip("IPersistPropertyBag", &SaveBag, &LoadBag, &bag);
    // count comes first because operator[] would insert the missing name. The OwnerID check below
    // uses count for the same reason.
    Check(bag.values.count(L"_Version") == 1 && bag.values[L"_Version"].lVal == 0x10000,
          "the bag holds the version 1.0");
    Check(bag.values.count(L"OwnerID") == 0, "the bag holds no OwnerID");
    for (auto& [name, value] : bag.values) {
        // The map does not know how to free a VARIANT, so any strings held in the values are
        // released here.
        VariantClear(&value);
    }
    CheckOlderVersionConverted();
    CheckTruncatedStream();
}

}  // namespace container
