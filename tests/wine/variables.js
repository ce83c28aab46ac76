// Members called with JScript variables: numbers as VT_I4 or VT_R8, booleans as VT_BOOL.
var failures = 0;
function check(what, call) {
    var ok = true;
    try { call(); } catch (e) { ok = false; }
    WScript.Echo((ok ? "ok   " : "FAIL ") + what);
    if (!ok) failures++;
}
var control = new ActiveXObject("QRV.Device.Lumeno.USBCtrl.1");
var flag = false, power = 1, whole = 2.0, none = 0, owner = 77;
check("Connect(flag)", function () { control.Connect(flag); });
check("SetPower(power)", function () { control.SetPower(power); });
check("SetPower(whole double)", function () { control.SetPower(whole); });
check("IsConnected(0), a null address", function () { control.IsConnected(none); });
control.OwnerID = owner;
check("OwnerID = owner", function () { if (control.OwnerID !== 77) throw 1; });
var mismatch = false;
try { control.SetPower("one"); } catch (e) { mismatch = true; }
WScript.Echo((mismatch ? "ok   " : "FAIL ") + "SetPower(\"one\") is refused");
if (!mismatch) failures++;
WScript.Quit(failures);
