/*
 * Provides the base of a property page: a reference-counted object with a caption and a dialog,
 * whose IDispatch offers no members. Apply starts the data transfer, which a derived class
 * performs in its DoDataExchange. On Windows a separate object implements the page interfaces; it
 * is created when first queried for and lives until the page is destroyed.
 */
#include "platform/OlePropertyPage.h"

#include <new>

#include "platform/NoTypeInfo.h"
#include "platform/OleModule.h"
#if defined(_WIN32)
#include "platform/win32/PropertyPage.h"
#endif

COlePropertyPage::COlePropertyPage(std::string caption, DialogWindow dialog)
    : caption_(std::move(caption)), dialog_(std::move(dialog)) {
    AfxOleLockApp();
}

COlePropertyPage::~COlePropertyPage() {
#if defined(_WIN32)
    delete pageInterface_;
#endif
    AfxOleUnlockApp();
}

HRESULT STDMETHODCALLTYPE COlePropertyPage::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    void* found = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        found = static_cast<IDispatch*>(this);
    }
#if defined(_WIN32)
    // IPropertyPage2 derives from IPropertyPage, so one pointer serves both IDs. If the allocation
    // fails, the pointer stays null, the query answers E_NOINTERFACE, and a later query tries
    // again.
    if (riid == IID_IPropertyPage || riid == IID_IPropertyPage2) {
        if (pageInterface_ == nullptr) {
            pageInterface_ = new (std::nothrow) tesselo::platform::PropertyPageInterface(*this);
        }
        found = static_cast<IPropertyPage2*>(pageInterface_);
    }
#endif
    *object = found;
    if (found == nullptr) {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE COlePropertyPage::AddRef() {
    return ++references_;
}

ULONG STDMETHODCALLTYPE COlePropertyPage::Release() {
    // The local keeps the count readable after the page has deleted itself.
    const ULONG remaining = --references_;
    if (remaining == 0) {
        delete this;
    }
    return remaining;
}

HRESULT STDMETHODCALLTYPE COlePropertyPage::GetTypeInfoCount(UINT* count) {
    return tesselo::platform::NoTypeInfoCount(count);
}

HRESULT STDMETHODCALLTYPE COlePropertyPage::GetTypeInfo(UINT /*index*/, LCID /*locale*/,
                                                        ITypeInfo** typeInfo) {
    return tesselo::platform::NoTypeInfo(typeInfo);
}

HRESULT STDMETHODCALLTYPE COlePropertyPage::GetIDsOfNames(REFIID /*riid*/, LPOLESTR* names,
                                                          UINT count, LCID /*locale*/,
                                                          DISPID* dispids) {
    if (names == nullptr || dispids == nullptr) {
        return E_INVALIDARG;
    }
    // Every requested name gets DISPID_UNKNOWN, so the caller never reads an unset ID along with
    // the error.
    for (UINT i = 0; i < count; ++i) {
        dispids[i] = DISPID_UNKNOWN;
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT STDMETHODCALLTYPE COlePropertyPage::Invoke(DISPID /*member*/, REFIID /*riid*/,
                                                   LCID /*locale*/, WORD /*flags*/,
                                                   DISPPARAMS* /*params*/, VARIANT* /*result*/,
                                                   EXCEPINFO* /*exception*/,
                                                   UINT* /*argumentError*/) {
    return DISP_E_MEMBERNOTFOUND;
}

// The exchange object lives on the stack, so an override of DoDataExchange must not keep the
// pointer after it returns.
void COlePropertyPage::Apply() {
    CDataExchange exchange(TRUE);
    DoDataExchange(&exchange);
}

void COlePropertyPage::DoDataExchange(CDataExchange* /*exchange*/) {}
