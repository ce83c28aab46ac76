// What keeps a module loaded: its live objects and the locks its clients hold. The control
// and the property page count themselves from construction to destruction; a class
// factory's LockServer counts a lock. DllCanUnloadNow says yes only when both are none.
//
// The count is the process's: on Windows each module keeps its own, in the module state its
// entry points switch to. A process holds one copy of the component, so the two agree,
// except in a test program that links the component and also loads libtesselo.so.
#pragma once

#include "platform/platform.h"

void AfxOleLockApp();
void AfxOleUnlockApp();
// TRUE when no object and no lock is outstanding.
BOOL AfxOleCanExitApp();
