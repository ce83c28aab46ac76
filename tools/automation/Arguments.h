// The arguments a host hands the control through IDispatch::Invoke, as the host framework
// passes them: a long as VT_I4, a BOOL as VT_BOOL, a BOOL* as VT_BYREF|VT_BOOL pointing at
// the host's 16-bit VARIANT_BOOL (as the type library declares it), and a record's or buffer's
// address as its value (VT_I4 on a 32-bit host; VT_I8 on a 64-bit one, where a long cannot hold
// it).
#pragma once

#include "platform/platform.h"

namespace tesselo::host {

inline VARIANT LongArg(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

inline VARIANT BoolArg(bool value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

inline VARIANT BoolRefArg(VARIANT_BOOL* reference) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_BOOL;
    v.byref = reference;
    return v;
}

inline VARIANT AddressValueArg(LONG_PTR value) {
    VARIANT v;
    VariantInit(&v);
#if defined(_WIN32)
    v.vt = VT_I4;
    v.lVal = static_cast<LONG>(value);
#else
    v.vt = VT_I8;
    v.llVal = static_cast<LONGLONG>(value);
#endif
    return v;
}

inline VARIANT AddressArg(const void* address) {
    return AddressValueArg(reinterpret_cast<LONG_PTR>(address));
}

}  // namespace tesselo::host
