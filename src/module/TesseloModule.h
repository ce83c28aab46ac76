// The module: what the component's DLL holds once, for the entry points to work on.
#pragma once

#include <span>

#include "platform/OleObjectFactory.h"
#include "platform/platform.h"

namespace tesselo::module {

// The module's instance: an address inside it, by which the loader names its file (the
// component's shared library, or the program that links the component).
HINSTANCE ModuleInstance();

// The module's class factories: the control's and the property page's.
std::span<COleObjectFactory* const> ModuleFactories();

// The type library TESSELOLib as the module carries it (resources/Tesselo.idl).
const tesselo::platform::TypeLibDescription& TesseloTypeLibrary();

}  // namespace tesselo::module
