// The control created by a scripting host from its ProgID, its identity members read by name.
var failures = 0;
function check(what, actual, expected) {
    var ok = actual === expected;
    WScript.Echo((ok ? "ok   " : "FAIL ") + what + " = " + actual + (ok ? "" : " (expected " + expected + ")"));
    if (!ok) failures++;
}
var control = new ActiveXObject("QRV.Device.Lumeno.USBCtrl.1");
check("GetVersion", control.GetVersion(), 105);
check("GetManufacturer", control.GetManufacturer(), 0x5A454C4B);
check("GetComponentSubType", control.GetComponentSubType(), 0x636D7261);
check("GetFlags", control.GetFlags(), 4);
check("GetCaption", control.GetCaption(), "Lumeno Camera (USB)");
check("OwnerID", control.OwnerID, 0);
control.OwnerID = 1234;
check("OwnerID after writing", control.OwnerID, 1234);
WScript.Quit(failures);
