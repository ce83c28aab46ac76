' Members called with VBScript variables, which VBScript passes by reference (a reference to
' the variable's variant), not only with literals. A call whose arguments the control cannot
' take fails the script with the automation error; one it takes returns with Err.Number 0.
'   cscript variables.vbs [connected]   connected: a camera answers, so Connect(True) holds
Option Explicit
Dim control, failures, flag, state, power, address, result, expectConnected
Set control = CreateObject("QRV.Device.Lumeno.USBCtrl.1")
failures = 0
expectConnected = WScript.Arguments.Count > 0
Sub Check(what, passed)
    If passed Then
        WScript.Echo "ok   " & what
    Else
        WScript.Echo "FAIL " & what
        failures = failures + 1
    End If
End Sub

On Error Resume Next
address = 0
result = control.Initialize(address)
Check "Initialize address (0, a null proxy)", Err.Number = 0
Err.Clear
flag = expectConnected
result = control.Connect(flag)
Check "Connect flag", Err.Number = 0 And VarType(result) = 10
Err.Clear
state = Not expectConnected
result = control.IsConnected(state)
Check "IsConnected state writes the variable", Err.Number = 0 And VarType(state) = 11 And state = expectConnected
Err.Clear
power = 1
control.SetPower power
Check "SetPower power", Err.Number = 0
Err.Clear
power = "one"
control.SetPower power
Check "SetPower with text that is no number: type mismatch", Err.Number = 13
Err.Clear
power = 3000000000
control.SetPower power
Check "SetPower with a value past a long: overflow", Err.Number = 6
Err.Clear
flag = False
result = control.Connect(flag)
Check "Connect False", Err.Number = 0
WScript.Quit failures
