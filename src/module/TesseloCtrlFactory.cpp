/*
 * Supplies the class factory through which the control is created and entered in the registry. The
 * constructor hands the base class the class id, the ProgID and the function that makes an object.
 * Registration writes the class first and joins the category second, and its result covers both
 * steps.
 */
#include "module/TesseloCtrlFactory.h"

#include "control/Identifiers.h"
#include "control/TesseloCtrl.h"
#include "module/TesseloModule.h"
#include "platform/NewObject.h"
#include "platform/OleRegistration.h"
#include "resources/Resources.h"

namespace tesselo::module {
namespace {

constexpr DWORD kControlMiscStatus = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INVISIBLEATRUNTIME |
                                     OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                                     OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
static_assert(kControlMiscStatus == 0x20591);

// The cast through IDispatch fixes which base supplies the IUnknown handed out.
IUnknown* CreateControl() {
    return static_cast<IDispatch*>(tesselo::platform::NewObject<CTesseloCtrl>());
}

HRESULT RegisterCategory() {
    ICatRegister* manager = nullptr;
    HRESULT result =
        CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                         IID_ICatRegister, reinterpret_cast<void**>(&manager));
    // The manager can be used only once its creation has succeeded. It is released whether or not
    // the category call works, and that call's result is the one returned.
    if (SUCCEEDED(result)) {
        CATID categories[] = {CATID_HostCameraComponents};
        result = manager->RegisterClassImplCategories(CLSID_Tesselo, 1, categories);
        manager->Release();
    }
    return result;
}

}  // namespace

CTesseloCtrlFactory::CTesseloCtrlFactory()
    : COleObjectFactory(CLSID_Tesselo, &CreateControl, FALSE, kControlProgId) {}

BOOL CTesseloCtrlFactory::UpdateRegistry(BOOL bRegister) {
    if (!bRegister) {
        return AfxOleUnregisterClass(GetClassID(), GetProgID());
    }
    if (!AfxOleRegisterControlClass(
            ModuleInstance(), GetClassID(), GetProgID(),
            tesselo::resources::LoadResourceString(tesselo::resources::kIdsControlTypeName),
            tesselo::resources::kIdbToolbox, afxRegApartmentThreading, kControlMiscStatus,
            LIBID_TESSELOLib, kTypeLibMajor, kTypeLibMinor)) {
        return FALSE;
    }
    return SUCCEEDED(RegisterCategory()) ? TRUE : FALSE;
}

}  // namespace tesselo::module
