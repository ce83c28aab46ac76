#include "platform/OlePropertyPage.h"

#include "platform/OleModule.h"

COlePropertyPage::COlePropertyPage(std::string caption, DialogWindow dialog)
    : caption_(std::move(caption)), dialog_(std::move(dialog)) {
    AfxOleLockApp();
}

COlePropertyPage::~COlePropertyPage() {
    AfxOleUnlockApp();
}

HRESULT STDMETHODCALLTYPE COlePropertyPage::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE COlePropertyPage::AddRef() {
    return ++references_;
}

ULONG STDMETHODCALLTYPE COlePropertyPage::Release() {
    const ULONG remaining = --references_;
    if (remaining == 0) {
        delete this;
    }
    return remaining;
}

HRESULT STDMETHODCALLTYPE COlePropertyPage::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE COlePropertyPage::GetTypeInfo(UINT /*index*/, LCID /*locale*/,
                                                        ITypeInfo** typeInfo) {
    if (typeInfo != nullptr) {
        *typeInfo = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE COlePropertyPage::GetIDsOfNames(REFIID /*riid*/, LPOLESTR* names,
                                                          UINT count, LCID /*locale*/,
                                                          DISPID* dispids) {
    if (names == nullptr || dispids == nullptr) {
        return E_INVALIDARG;
    }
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

void COlePropertyPage::Apply() {
    CDataExchange exchange(TRUE);
    DoDataExchange(&exchange);
}

void COlePropertyPage::DoDataExchange(CDataExchange* /*exchange*/) {}
