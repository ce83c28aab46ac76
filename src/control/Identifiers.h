// Identifiers that hosts keep: they never change between builds.
#pragma once

#include "platform/platform.h"

extern const GUID LIBID_TESSELOLib;        // {3E9B80CB-E8DB-45D8-9E15-47B39B83E98A}
extern const IID DIID__DTesselo;           // {545A2612-3791-495A-A54E-7FCEAF7C36F6}
extern const IID DIID__DTesseloEvents;     // {C504B7FF-ED5F-4F2D-8614-9939CD445631}
extern const CLSID CLSID_Tesselo;          // {AF7B3D04-AC1F-4587-94DA-F6B6ACF8EADC}
extern const CLSID CLSID_TesseloPropPage;  // {27E11A88-38D8-4DB8-97D6-30EE960A619D}
// The host framework's camera-component category; it belongs to the host framework.
extern const GUID CATID_HostCameraComponents;  // {85BD28E8-83A6-41AD-B470-9A64DCC20AE6}

constexpr WORD kTypeLibMajor = 1;
constexpr WORD kTypeLibMinor = 0;
