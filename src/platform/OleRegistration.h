// The control framework's registration helpers: the registry entries that Windows hosts
// look for to find a control, its property page and its type library. Every entry is
// written under HKEY_CLASSES_ROOT; each helper returns FALSE when the registry refuses.
#pragma once

#include "platform/platform.h"

#if !defined(_WIN32)  // oleidl.h has them
// Miscellaneous status bits that a control registers for its content aspect.
constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x10;
constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
constexpr DWORD OLEMISC_INVISIBLEATRUNTIME = 0x400;
constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;
#endif

// Registration flags of AfxOleRegisterControlClass.
constexpr int afxRegApartmentThreading = 0x2;

// CLSID\{clsid} named `typeName`, with InprocServer32 (the module's file; ThreadingModel
// "Apartment" with afxRegApartmentThreading), ProgID, Control, ToolboxBitmap32 ("<file>, <id>"),
// MiscStatus ("0", and its aspect 1 holding `miscStatus` in decimal), TypeLib and Version;
// and the ProgID's key naming the class.
BOOL AfxOleRegisterControlClass(HINSTANCE instance, REFCLSID clsid, LPCSTR progId, LPCSTR typeName,
                                UINT idBitmap, int regFlags, DWORD miscStatus, REFGUID tlid,
                                WORD majorVersion, WORD minorVersion);

// CLSID\{clsid} named `typeName`, with InprocServer32.
BOOL AfxOleRegisterPropertyPageClass(HINSTANCE instance, REFCLSID clsid, LPCSTR typeName);

// Removes what the two helpers above wrote for the class (and the ProgID's key, when one is
// given). The class's key itself stays while it holds keys that others wrote, such as the
// categories it implements. Entries already gone count as removed.
BOOL AfxOleUnregisterClass(REFCLSID clsid, LPCSTR progId);

// The module's type library, recorded with the module's file as its path (`fileName` null)
// and the module's directory as its help directory (`helpDir` null).
BOOL AfxOleRegisterTypeLib(HINSTANCE instance, const tesselo::platform::TypeLibDescription& typeLib,
                           LPCSTR fileName = nullptr, LPCSTR helpDir = nullptr);
BOOL AfxOleUnregisterTypeLib(const tesselo::platform::TypeLibDescription& typeLib,
                             WORD majorVersion, WORD minorVersion, LCID lcid);
