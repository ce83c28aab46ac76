// The entry points every in-process COM server exports, declared as a host declares them.
#pragma once

#include "platform/platform.h"

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** object);
