/*
 * Packs plain values into VARIANTs and sends them through IDispatch::Invoke. Each argument helper
 * sets the type tag together with the union member it selects, and the three callers return
 * Invoke's HRESULT unchanged.
 */
#include "Dispatch.h"

#include <algorithm>

namespace tesselo::testing {

VARIANT LongArg(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT AddressArg(const void* address) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I8;
    v.llVal = static_cast<LONGLONG>(reinterpret_cast<LONG_PTR>(address));
    return v;
}

VARIANT BoolArg(bool value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so a plain conversion from bool would not do.
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

VARIANT BoolRefArg(VARIANT_BOOL* reference) {
    VARIANT v;
    VariantInit(&v);
    // Only the pointer is stored, so the flag must outlive every use the callee makes of it.
    v.vt = VT_BYREF | VT_BOOL;
    v.pboolVal = reference;
    return v;
}

HRESULT InvokeMethod(IDispatch* object, DISPID dispid, std::vector<VARIANT> args, VARIANT* result) {
    // Arguments (a, b) go out as rgvarg[0] = b and rgvarg[1] = a.
    std::reverse(args.begin(), args.end());
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    UINT argumentError = 0;
    return object->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr,
                          &argumentError);
}

HRESULT GetProperty(IDispatch* object, DISPID dispid, VARIANT* result) {
    DISPPARAMS params{nullptr, nullptr, 0, 0};
    return object->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, result, nullptr,
                          nullptr);
}

HRESULT PutProperty(IDispatch* object, DISPID dispid, VARIANT value) {
    // COM requires the new value of a property put to be a named argument with this id.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    return object->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                          nullptr);
}

}  // namespace tesselo::testing
