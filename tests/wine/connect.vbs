' Connect through a scripting host: the result is an SCODE, which Wine's VBScript shows as
' VarType 10 but cannot turn into a number, so its type is what this script checks.
Dim control, result
Set control = CreateObject("QRV.Device.Lumeno.USBCtrl.1")
result = control.Connect(True)
If VarType(result) = 10 Then
    WScript.Echo "ok   VarType(Connect(True)) = 10"
    WScript.Quit 0
Else
    WScript.Echo "FAIL VarType(Connect(True)) = " & VarType(result)
    WScript.Quit 1
End If
