/*
 * Carries the shared behaviour of a control: its lifetime, calls by DISPID, version exchange,
 * verbs and property pages. The derived class supplies the dispatch, verb and page tables through
 * virtual functions, and this code searches or walks them. A late-bound call reaches Invoke, which
 * finds the entry for the DISPID and hands the raw arguments to that entry's thunk for conversion
 * and the member call. On Windows a helper object in interfaces_, made on first need and deleted
 * with the control, answers for the container interfaces.
 */
#include "platform/OleControl.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "platform/NoTypeInfo.h"
#include "platform/OleModule.h"
#include "platform/PropertyFrame.h"
#if defined(_WIN32)
#include "platform/win32/ControlInterfaces.h"
#include "platform/win32/PropertyPage.h"
#endif

// Saving leaves the caller's version alone and only chooses what to store: with version 3 and
// default 5, convert TRUE stores 5 and convert FALSE stores 3. Loading ignores convert.
BOOL CPropExchange::ExchangeVersion(DWORD& version, DWORD defaultVersion, BOOL convert) {
    if (loading_) {
        auto stored = properties.find("_Version");
        version = stored != properties.end() ? static_cast<DWORD>(stored->second) : defaultVersion;
    } else {
        properties["_Version"] = static_cast<LONG>(convert ? defaultVersion : version);
    }
    return TRUE;
}

COleControl::COleControl() {
    AfxOleLockApp();
}

COleControl::~COleControl() {
#if defined(_WIN32)
    tesselo::platform::DeleteControlInterfaces(interfaces_);
#endif
    // The count drops after the interfaces are deleted, so the module still counts as in use while
    // that code runs.
    AfxOleUnlockApp();
}

HRESULT STDMETHODCALLTYPE COleControl::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    void* found = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        found = static_cast<IDispatch*>(this);
    }
#if defined(_WIN32)
    // The dispatch interface by its own IID is the control's IDispatch; the rest are what
    // containers ask for.
    if (riid == tesselo::platform::ControlDispatchIid()) {
        found = static_cast<IDispatch*>(this);
    } else if (found == nullptr && ContainerInterfaces() != nullptr) {
        // The helper is asked for only when nothing matched above, so a client that wants just
        // IUnknown or IDispatch never causes it to be created.
        found = interfaces_->Find(riid);
    }
#endif
    *object = found;
    if (found == nullptr) {
        return E_NOINTERFACE;
    }
    // The reference is counted on the control itself, whichever object supplied the interface
    // pointer.
    AddRef();
    return S_OK;
}

#if defined(_WIN32)
tesselo::platform::ControlInterfaces* COleControl::ContainerInterfaces() {
    // A failed creation leaves the pointer null, so the next call tries again.
    if (interfaces_ == nullptr) {
        interfaces_ = tesselo::platform::NewControlInterfaces(*this);
    }
    return interfaces_;
}

HWND COleControl::GetSafeHwnd() {
    return interfaces_ != nullptr ? interfaces_->WindowForChildren() : nullptr;
}
#endif

ULONG STDMETHODCALLTYPE COleControl::AddRef() {
    return ++references_;
}

ULONG STDMETHODCALLTYPE COleControl::Release() {
    // The count is copied to a local because the member no longer exists after delete this.
    ULONG remaining = --references_;
    if (remaining == 0) {
        delete this;
    }
    return remaining;
}

#if !defined(_WIN32)
// Without a type library on POSIX, names are looked up in the dispatch map; on Windows the
// type library answers (win32/TypeInfo.cpp).
HRESULT STDMETHODCALLTYPE COleControl::GetTypeInfoCount(UINT* count) {
    return tesselo::platform::NoTypeInfoCount(count);
}

HRESULT STDMETHODCALLTYPE COleControl::GetTypeInfo(UINT /*index*/, LCID /*locale*/,
                                                   ITypeInfo** typeInfo) {
    return tesselo::platform::NoTypeInfo(typeInfo);
}

namespace {

// Compares without regard to ASCII case. The range test comes before the cast, which would
// otherwise cut 0x0141 down to 0x41 and match it with the letter A.
bool SameName(const OLECHAR* wide, const char* narrow) {
    for (; *wide != 0 && *narrow != 0; ++wide, ++narrow) {
        if (*wide > 0x7F || std::tolower(static_cast<unsigned char>(*wide)) !=
                                std::tolower(static_cast<unsigned char>(*narrow))) {
            return false;
        }
    }
    // Both strings must end together, so a name that is only a prefix of the other does not match.
    return *wide == 0 && *narrow == 0;
}

}  // namespace

HRESULT STDMETHODCALLTYPE COleControl::GetIDsOfNames(REFIID /*riid*/, LPOLESTR* names, UINT count,
                                                     LCID /*locale*/, DISPID* dispids) {
    if (names == nullptr || dispids == nullptr || count == 0) {
        return E_INVALIDARG;
    }
    HRESULT result = S_OK;
    for (UINT i = 0; i < count; ++i) {
        dispids[i] = DISPID_UNKNOWN;
    }
    // Only the member name is looked up; parameter names are not part of the map.
    for (const auto& entry : GetDispatchMap()) {
        if (names[0] != nullptr && SameName(names[0], entry.name)) {
            dispids[0] = entry.dispid;
        }
    }
    // With two names and a known member, the first DISPID is filled in, the second stays
    // DISPID_UNKNOWN, and the call still reports DISP_E_UNKNOWNNAME.
    if (dispids[0] == DISPID_UNKNOWN || count > 1) {
        result = DISP_E_UNKNOWNNAME;
    }
    return result;
}

#endif  // !defined(_WIN32)

HRESULT STDMETHODCALLTYPE COleControl::Invoke(DISPID member, REFIID riid, LCID /*locale*/,
                                              WORD flags, DISPPARAMS* params, VARIANT* result,
                                              EXCEPINFO* /*exception*/, UINT* argumentError) {
    if (!(riid == IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    const tesselo::platform::DispatchEntry* entry = FindEntry(member);
    if (entry == nullptr) {
        return DISP_E_MEMBERNOTFOUND;
    }
    // The result is output only, so it is initialised, not cleared. It is then already empty if
    // the thunk fails before storing a value.
    if (result != nullptr) {
        VariantInit(result);
    }
    return entry->invoke(this, flags, params, result, argumentError);
}

// The pointer refers into the derived class's table, so that table must outlive the call made
// through it.
const tesselo::platform::DispatchEntry* COleControl::FindEntry(DISPID dispid) const {
    for (const auto& entry : GetDispatchMap()) {
        if (entry.dispid == dispid) {
            return &entry;
        }
    }
    return nullptr;
}

void COleControl::DoPropExchange(CPropExchange* /*exchange*/) {
    // The base control has no stock properties to exchange.
}

void COleControl::OnResetState() {
    // No stock properties to reset.
}

void COleControl::OnDraw(CDC* /*dc*/, const CRect& /*bounds*/, const CRect& /*invalid*/) {}

DWORD COleControl::GetControlFlags() {
    return kControlFlagClipPaintDC;
}

void COleControl::ExchangeVersion(CPropExchange* exchange, DWORD defaultVersion, BOOL convert) {
    DWORD version = defaultVersion;
    exchange->ExchangeVersion(version, defaultVersion, convert);
    // Only loading updates versionLoaded_; a save leaves what LoadedVersion reports unchanged.
    if (exchange->IsLoading()) {
        versionLoaded_ = version;
    }
}

std::span<const OleVerbEntry> COleControl::GetVerbMap() const {
    return {};
}

std::span<const PropPageEntry> COleControl::GetPropPages() const {
    return {};
}

HRESULT COleControl::DoVerb(LONG verb) {
    for (const OleVerbEntry& entry : GetVerbMap()) {
        if (entry.verb == verb) {
            return (this->*entry.handler)() ? S_OK : E_FAIL;
        }
    }
    // This is a success code, so a caller that tests only SUCCEEDED cannot tell an unknown verb
    // from one that ran.
    return OLEOBJ_S_INVALIDVERB;
}

#if defined(_WIN32)
BOOL COleControl::OnProperties() {
    std::vector<CLSID> pages;
    for (const PropPageEntry& entry : GetPropPages()) {
        // The system frame gets class IDs, not page objects, so the entries' create functions are
        // not used here and each clsid must be non-null.
        pages.push_back(*entry.clsid);
    }
    return tesselo::platform::ShowPropertyFrame(static_cast<IDispatch*>(this),
                                                ContainerInterfaces(), pages);
}
#else
BOOL COleControl::OnProperties() {
    std::vector<COlePropertyPage*> pages;
    for (const PropPageEntry& entry : GetPropPages()) {
        COlePropertyPage* page = entry.create();
        if (page == nullptr) {
            // Each page made so far carries the one reference from its create function, which must
            // be given back because no frame will take the pages.
            for (COlePropertyPage* made : pages) {
                made->Release();
            }
            return FALSE;
        }
        pages.push_back(page);
    }
    CPropertyFrame frame(std::move(pages));
    frame.DoModal();
    return TRUE;
}
#endif
