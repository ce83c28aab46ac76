// Objects that the component allocates for itself go through the platform's allocation hook,
// so that tests can make any one of them fail and see the out-of-memory status.
#pragma once

#include <new>
#include <utility>

#include "platform/platform.h"

namespace tesselo::platform {

template <typename T, typename... Args>
T* NewObject(Args&&... args) {
    if (AllocationRefused(Allocation::Object, sizeof(T))) {
        return nullptr;
    }
    return new (std::nothrow) T(std::forward<Args>(args)...);
}

}  // namespace tesselo::platform
