// The control's class factory: creates CTesseloCtrl, and registers the control class with
// its membership of the host framework's camera-component category.
#pragma once

#include "platform/OleObjectFactory.h"

namespace tesselo::module {

constexpr const char* kControlProgId = "QRV.Device.Lumeno.USBCtrl.1";

class CTesseloCtrlFactory : public COleObjectFactory {
  public:
    CTesseloCtrlFactory();

    // Registering: the control class, then its category through the component categories
    // manager; FALSE when either fails (a failed category leaves the class registered).
    // Unregistering: the class's entries and its ProgID; the category membership stays.
    BOOL UpdateRegistry(BOOL bRegister) override;
};

}  // namespace tesselo::module
