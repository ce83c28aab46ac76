// The property page's class factory: creates CTesseloPropPage and registers its class.
#pragma once

#include "platform/OleObjectFactory.h"

namespace tesselo::module {

constexpr const char* kPropPageProgId = "QRV.Device.Lumeno.USBPropPage.1";

class CTesseloPropPageFactory : public COleObjectFactory {
  public:
    CTesseloPropPageFactory();

    // Registers the page class, or removes it.
    BOOL UpdateRegistry(BOOL bRegister) override;
};

}  // namespace tesselo::module
