// The four entry points that the component's module exports, as every in-process COM
// server does. A host that loads libtesselo.so finds them by name; a program that links the
// component calls them directly.
#pragma once

#include "platform/platform.h"

// Registers the type library, then every class: S_OK, SELFREG_E_TYPELIB (0x80040200) when
// the type library cannot be registered, SELFREG_E_CLASS (0x80040201) when a class cannot.
STDAPI DllRegisterServer();
// Unregisters the type library, then every class: S_OK, SELFREG_E_TYPELIB or
// SELFREG_E_CLASS as above.
STDAPI DllUnregisterServer();
// The class object of the control or of the property page; CLASS_E_CLASSNOTAVAILABLE for
// any other class.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);
// S_OK when no object, no lock and no class object is outstanding; S_FALSE otherwise.
STDAPI DllCanUnloadNow();
