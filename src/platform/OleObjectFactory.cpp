/*
 * Hands out class factories and creates objects through them. GetClassObject picks the factory by
 * class ID, and its CreateInstance then calls the creator function and asks the new object for the
 * requested interface. Unloading depends on two counts: the module-wide one of objects and locks,
 * and each factory's own references.
 */
#include "platform/OleObjectFactory.h"

#include "platform/OleModule.h"

COleObjectFactory::COleObjectFactory(REFCLSID clsid, Creator create, BOOL multiInstance,
                                     LPCSTR progId)
    : clsid_(clsid), create_(create), multiInstance_(multiInstance), progId_(progId) {}

HRESULT STDMETHODCALLTYPE COleObjectFactory::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE COleObjectFactory::AddRef() {
    return ++references_;
}

ULONG STDMETHODCALLTYPE COleObjectFactory::Release() {
    // Reaching zero deletes nothing, because the factory lives as long as the module.
    return --references_;
}

HRESULT STDMETHODCALLTYPE COleObjectFactory::CreateInstance(IUnknown* outer, REFIID riid,
                                                            void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    IUnknown* created = create_();
    if (created == nullptr) {
        return E_OUTOFMEMORY;
    }
    const HRESULT result = created->QueryInterface(riid, object);
    // Gives up the creator's reference. After a successful query the count goes from 2 to 1,
    // leaving the client's; after a failed one it goes from 1 to 0 and the object is released.
    created->Release();
    return result;
}

HRESULT STDMETHODCALLTYPE COleObjectFactory::LockServer(BOOL lock) {
    if (lock) {
        AfxOleLockApp();
    } else {
        AfxOleUnlockApp();
    }
    return S_OK;
}

BOOL COleObjectFactory::UpdateRegistryAll(std::span<COleObjectFactory* const> factories,
                                          BOOL bRegister) {
    for (COleObjectFactory* factory : factories) {
        // Factories updated before the failing one are not rolled back.
        if (!factory->UpdateRegistry(bRegister)) {
            return FALSE;
        }
    }
    return TRUE;
}

HRESULT COleObjectFactory::GetClassObject(std::span<COleObjectFactory* const> factories,
                                          REFCLSID clsid, REFIID riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    for (COleObjectFactory* factory : factories) {
        if (factory->GetClassID() == clsid) {
            return factory->QueryInterface(riid, object);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT COleObjectFactory::CanUnloadNow(std::span<COleObjectFactory* const> factories) {
    if (!AfxOleCanExitApp()) {
        return S_FALSE;
    }
    for (COleObjectFactory* factory : factories) {
        // The module's own reference accounts for 1, so anything above it belongs to a client.
        if (factory->references_ > 1) {
            return S_FALSE;
        }
    }
    return S_OK;
}
