/*
 * Supplies the class factory that creates the property page and enters its class in the registry
 * or takes it out, using the module instance and a type name from the resources.
 */
#include "module/TesseloPropPageFactory.h"

#include "control/Identifiers.h"
#include "control/TesseloPropPage.h"
#include "module/TesseloModule.h"
#include "platform/NewObject.h"
#include "platform/OleRegistration.h"
#include "resources/Resources.h"

namespace tesselo::module {
namespace {

IUnknown* CreatePropPage() {
    return static_cast<IDispatch*>(tesselo::platform::NewObject<CTesseloPropPage>());
}

}  // namespace

CTesseloPropPageFactory::CTesseloPropPageFactory()
    : COleObjectFactory(CLSID_TesseloPropPage, &CreatePropPage, FALSE, kPropPageProgId) {}

BOOL CTesseloPropPageFactory::UpdateRegistry(BOOL bRegister) {
    if (!bRegister) {
        // No ProgID is passed because the registration below is not given one either.
        return AfxOleUnregisterClass(GetClassID(), nullptr);
    }
    return AfxOleRegisterPropertyPageClass(
        ModuleInstance(), GetClassID(),
        tesselo::resources::LoadResourceString(tesselo::resources::kIdsPropPageTypeName));
}

}  // namespace tesselo::module
