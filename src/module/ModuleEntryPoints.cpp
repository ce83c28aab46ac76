#include "module/ModuleEntryPoints.h"

#include "control/Identifiers.h"
#include "module/TesseloModule.h"
#include "platform/OleRegistration.h"

using namespace tesselo::module;

// Registering and unregistering each hold the registry throughout, so that two of them run
// at once (two installers) leave it registered or unregistered, never a mix of the two.
STDAPI DllRegisterServer() {
    const tesselo::platform::RegistryLock wholeRegistration;
    if (!AfxOleRegisterTypeLib(ModuleInstance(), TesseloTypeLibrary())) {
        return SELFREG_E_TYPELIB;
    }
    if (!COleObjectFactory::UpdateRegistryAll(ModuleFactories(), TRUE)) {
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

STDAPI DllUnregisterServer() {
    const tesselo::platform::RegistryLock wholeRegistration;
    if (!AfxOleUnregisterTypeLib(TesseloTypeLibrary(), kTypeLibMajor, kTypeLibMinor, 0)) {
        return SELFREG_E_TYPELIB;
    }
    if (!COleObjectFactory::UpdateRegistryAll(ModuleFactories(), FALSE)) {
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return COleObjectFactory::GetClassObject(ModuleFactories(), clsid, riid, object);
}

STDAPI DllCanUnloadNow() {
    return COleObjectFactory::CanUnloadNow(ModuleFactories());
}
