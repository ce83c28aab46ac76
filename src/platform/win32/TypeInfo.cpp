// The control's type information on Windows: the type library that widl compiled from
// resources/Tesselo.idl travels in the module's resources, so that scripting hosts find
// members by name and read the control's coclass without a registered library.
#include "platform/OleControl.h"

namespace tesselo::platform {
namespace {

HMODULE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

// The coclass's default interface, the one that is not an event source.
HRESULT DefaultInterface(ITypeInfo* coclass, ITypeInfo** typeInfo) {
    TYPEATTR* attributes = nullptr;
    HRESULT result = coclass->GetTypeAttr(&attributes);
    if (FAILED(result)) {
        return result;
    }
    const WORD count = attributes->cImplTypes;
    coclass->ReleaseTypeAttr(attributes);
    for (UINT i = 0; i < count; ++i) {
        INT flags = 0;
        HREFTYPE reference = 0;
        if (SUCCEEDED(coclass->GetImplTypeFlags(i, &flags)) &&
            (flags & (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) == IMPLTYPEFLAG_FDEFAULT &&
            SUCCEEDED(coclass->GetRefTypeOfImplType(i, &reference))) {
            return coclass->GetRefTypeInfo(reference, typeInfo);
        }
    }
    return E_FAIL;
}

// IProvideClassInfo as a tear-off: its IUnknown is the control's, so COM identity holds.
class ClassInfoTearOff final : public IProvideClassInfo {
  public:
    explicit ClassInfoTearOff(IDispatch* control) : control_(control) { control_->AddRef(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (riid == IID_IProvideClassInfo) {
            *object = static_cast<IProvideClassInfo*>(this);
            AddRef();
            return S_OK;
        }
        return control_->QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG remaining = --references_;
        if (remaining == 0) {
            delete this;
        }
        return remaining;
    }
    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** typeInfo) override {
        if (typeInfo == nullptr) {
            return E_POINTER;
        }
        return ModuleTypeInfo(true, typeInfo);
    }

  private:
    ~ClassInfoTearOff() { control_->Release(); }

    IDispatch* control_;
    ULONG references_ = 1;
};

}  // namespace

ITypeLib* ModuleTypeLib() {
    // Loaded once and never released: the library is the module's, and releasing it from
    // the module's unload would call into oleaut32 under the loader lock.
    static ITypeLib* const typeLib = [] {
        WCHAR path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(ThisModule(), path, MAX_PATH);
        ITypeLib* loaded = nullptr;
        if (length == 0 || length >= MAX_PATH ||
            FAILED(LoadTypeLibEx(path, REGKIND_NONE, &loaded))) {
            return static_cast<ITypeLib*>(nullptr);
        }
        return loaded;
    }();
    return typeLib;
}

HRESULT ModuleTypeInfo(bool coclass, ITypeInfo** typeInfo) {
    *typeInfo = nullptr;
    ITypeLib* typeLib = ModuleTypeLib();
    if (typeLib == nullptr) {
        return TYPE_E_CANTLOADLIBRARY;
    }
    const UINT count = typeLib->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        TYPEKIND kind = TKIND_MAX;
        if (FAILED(typeLib->GetTypeInfoType(i, &kind)) || kind != TKIND_COCLASS) {
            continue;
        }
        ITypeInfo* found = nullptr;
        HRESULT result = typeLib->GetTypeInfo(i, &found);
        if (FAILED(result) || coclass) {
            *typeInfo = found;
            return result;
        }
        result = DefaultInterface(found, typeInfo);
        found->Release();
        return result;
    }
    return E_FAIL;
}

HRESULT ProvideClassInfo(IDispatch* control, void** object) {
    *object = new (std::nothrow) ClassInfoTearOff(control);
    return *object != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace tesselo::platform

HRESULT STDMETHODCALLTYPE COleControl::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 1;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE COleControl::GetTypeInfo(UINT index, LCID /*locale*/,
                                                   ITypeInfo** typeInfo) {
    if (typeInfo == nullptr) {
        return E_POINTER;
    }
    *typeInfo = nullptr;
    if (index != 0) {
        return DISP_E_BADINDEX;
    }
    return tesselo::platform::ModuleTypeInfo(false, typeInfo);
}

HRESULT STDMETHODCALLTYPE COleControl::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count,
                                                     LCID /*locale*/, DISPID* dispids) {
    if (!IsEqualIID(riid, IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    ITypeInfo* typeInfo = nullptr;
    HRESULT result = tesselo::platform::ModuleTypeInfo(false, &typeInfo);
    if (FAILED(result)) {
        return result;
    }
    // The type library and the dispatch map agree (a unit test holds them together), so the
    // DISPIDs the library gives are the ones Invoke finds in the map.
    result = typeInfo->GetIDsOfNames(names, count, dispids);
    typeInfo->Release();
    return result;
}
