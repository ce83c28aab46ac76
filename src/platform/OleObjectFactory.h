// A class factory, as the control framework's COleObjectFactory: creates one class's objects
// for DllGetClassObject, counts LockServer's locks, and updates the registry for its class.
// Factories are module-wide objects that live as long as the module; the module hands its
// list of them to the static operations below, which stand for the framework's
// AfxDllGetClassObject, AfxDllCanUnloadNow and UpdateRegistryAll.
#pragma once

#include <atomic>
#include <span>

#include "platform/platform.h"

class COleObjectFactory : public IClassFactory {
  public:
    // Creates an object carrying one reference, or null when it cannot be allocated.
    using Creator = IUnknown* (*)();

    COleObjectFactory(REFCLSID clsid, Creator create, BOOL multiInstance, LPCSTR progId);
    COleObjectFactory(const COleObjectFactory&) = delete;
    COleObjectFactory& operator=(const COleObjectFactory&) = delete;
    virtual ~COleObjectFactory() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    // The module holds the first reference; the factory is never deleted through Release.
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // CLASS_E_NOAGGREGATION with an outer object, E_OUTOFMEMORY when the object cannot be
    // made, else what the new object's QueryInterface answers.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

    REFCLSID GetClassID() const { return clsid_; }
    LPCSTR GetProgID() const { return progId_; }
    BOOL IsMultiInstance() const { return multiInstance_; }

    // Registers (TRUE) or unregisters (FALSE) the class; FALSE when that fails.
    virtual BOOL UpdateRegistry(BOOL bRegister) = 0;

    // Each factory's UpdateRegistry in turn; FALSE at the first that fails.
    static BOOL UpdateRegistryAll(std::span<COleObjectFactory* const> factories, BOOL bRegister);
    // The factory of `clsid` asked for `riid`; CLASS_E_CLASSNOTAVAILABLE when none makes it.
    static HRESULT GetClassObject(std::span<COleObjectFactory* const> factories, REFCLSID clsid,
                                  REFIID riid, void** object);
    // S_OK when no object and no lock is outstanding and no client holds a factory; S_FALSE
    // otherwise.
    static HRESULT CanUnloadNow(std::span<COleObjectFactory* const> factories);

  private:
    const CLSID& clsid_;
    Creator create_;
    BOOL multiInstance_;
    LPCSTR progId_;
    std::atomic<ULONG> references_{1};
};
