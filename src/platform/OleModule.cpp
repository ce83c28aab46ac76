/*
 * Counts live objects and client locks in one atomic total that must be zero before unloading.
 */
#include "platform/OleModule.h"

#include <atomic>

namespace {

std::atomic<long> gObjectsAndLocks{0};

}  // namespace

void AfxOleLockApp() {
    ++gObjectsAndLocks;
}

void AfxOleUnlockApp() {
    --gObjectsAndLocks;
}

BOOL AfxOleCanExitApp() {
    return gObjectsAndLocks == 0 ? TRUE : FALSE;
}
