#include "module/TesseloModule.h"

#include "control/Identifiers.h"
#include "module/TesseloCtrlFactory.h"
#include "module/TesseloPropPageFactory.h"

namespace tesselo::module {
namespace {

// Its address is what identifies the module; its value is never read.
const char kModuleAnchor = 0;

// Built when the module loads and destroyed when it unloads.
CTesseloCtrlFactory gControlFactory;
CTesseloPropPageFactory gPropPageFactory;
COleObjectFactory* const kFactories[] = {&gControlFactory, &gPropPageFactory};

constexpr tesselo::platform::TypeLibInterface kInterfaces[] = {
    {&DIID__DTesselo, "_DTesselo"},
    {&DIID__DTesseloEvents, "_DTesseloEvents"},
};

constexpr LCID kTypeLibLocale = 0x409;

}  // namespace

HINSTANCE ModuleInstance() {
    return tesselo::platform::ModuleOfAddress(&kModuleAnchor);
}

std::span<COleObjectFactory* const> ModuleFactories() {
    return kFactories;
}

const tesselo::platform::TypeLibDescription& TesseloTypeLibrary() {
    static const tesselo::platform::TypeLibDescription kTypeLib{
        &LIBID_TESSELOLib,
        "TESSELOLib",
        "QRV Device Lumeno USB ActiveX Control module",
        kTypeLibMajor,
        kTypeLibMinor,
        kTypeLibLocale,
        tesselo::platform::LIBFLAG_FCONTROL,
        kInterfaces,
    };
    return kTypeLib;
}

}  // namespace tesselo::module
