// The control's type information on Windows: the type library that widl compiled from
// resources/Tesselo.idl travels in the module's resources, so that scripting hosts find
// members by name and read the control's coclass without a registered library.
#include "platform/OleControl.h"
#include "platform/win32/ControlInterfaces.h"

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

// The identifiers the type library gives the coclass: its own, its default interface's and
// its default source interface's; GUID_NULL where the library has none.
struct CoclassIdentifiers {
    CLSID clsid = GUID_NULL;
    IID dispatch = GUID_NULL;
    IID events = GUID_NULL;
};

GUID ImplementedGuid(ITypeInfo* coclass, UINT index) {
    GUID guid = GUID_NULL;
    HREFTYPE reference = 0;
    ITypeInfo* implemented = nullptr;
    TYPEATTR* attributes = nullptr;
    if (SUCCEEDED(coclass->GetRefTypeOfImplType(index, &reference)) &&
        SUCCEEDED(coclass->GetRefTypeInfo(reference, &implemented))) {
        if (SUCCEEDED(implemented->GetTypeAttr(&attributes))) {
            guid = attributes->guid;
            implemented->ReleaseTypeAttr(attributes);
        }
        implemented->Release();
    }
    return guid;
}

CoclassIdentifiers ReadCoclassIdentifiers() {
    CoclassIdentifiers identifiers;
    ITypeInfo* coclass = nullptr;
    TYPEATTR* attributes = nullptr;
    if (FAILED(ModuleTypeInfo(true, &coclass))) {
        return identifiers;
    }
    if (SUCCEEDED(coclass->GetTypeAttr(&attributes))) {
        identifiers.clsid = attributes->guid;
        const WORD count = attributes->cImplTypes;
        coclass->ReleaseTypeAttr(attributes);
        for (UINT i = 0; i < count; ++i) {
            INT flags = 0;
            if (FAILED(coclass->GetImplTypeFlags(i, &flags)) ||
                (flags & IMPLTYPEFLAG_FDEFAULT) == 0) {
                continue;
            }
            GUID& slot =
                (flags & IMPLTYPEFLAG_FSOURCE) != 0 ? identifiers.events : identifiers.dispatch;
            slot = ImplementedGuid(coclass, i);
        }
    }
    coclass->Release();
    return identifiers;
}

const CoclassIdentifiers& Identifiers() {
    static const CoclassIdentifiers identifiers = ReadCoclassIdentifiers();
    return identifiers;
}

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

const CLSID& ControlClassId() {
    return Identifiers().clsid;
}

const IID& ControlDispatchIid() {
    return Identifiers().dispatch;
}

const IID& ControlEventsIid() {
    return Identifiers().events;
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
