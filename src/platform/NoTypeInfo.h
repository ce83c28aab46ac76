// What an IDispatch of the platform layer answers about type information where no type library
// describes it (the property page everywhere, the control on POSIX): there is none, and names
// are looked up another way.
#pragma once

#include "platform/platform.h"

namespace tesselo::platform {

inline HRESULT NoTypeInfoCount(UINT* count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

inline HRESULT NoTypeInfo(ITypeInfo** typeInfo) {
    if (typeInfo != nullptr) {
        *typeInfo = nullptr;
    }
    return E_NOTIMPL;
}

}  // namespace tesselo::platform
