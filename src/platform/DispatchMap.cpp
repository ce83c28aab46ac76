#include "platform/DispatchMap.h"

namespace tesselo::platform {

const char* AutomationTypeName(VARTYPE type) {
    switch (type) {
        case kVtsLong:
            return "long";
        case kVtsBool:
            return "VARIANT_BOOL";
        case kVtsBoolRef:
            return "VARIANT_BOOL*";
        case kVtsAddress:
            return "long*";
        case VT_ERROR:
            return "SCODE";
        case VT_BSTR:
            return "BSTR";
        default:
            return "?";
    }
}

bool ArgumentAsInteger(const VARIANT& argument, LONGLONG* value) {
    switch (argument.vt) {
        case VT_I2:
            *value = argument.iVal;
            return true;
        case VT_I4:
        case VT_INT:
        case VT_ERROR:
            *value = argument.lVal;
            return true;
        case VT_UI4:
        case VT_UINT:
            *value = static_cast<std::uint32_t>(argument.lVal);
            return true;
        case VT_I8:
        case VT_UI8:
            *value = argument.llVal;
            return true;
        default:
            return false;
    }
}

bool ArgumentAsAddress(const VARIANT& argument, void** address) {
    if (argument.vt == VT_EMPTY || argument.vt == VT_NULL) {
        *address = nullptr;
        return true;
    }
    if (argument.vt == (VT_BYREF | VT_I4)) {
        *address = argument.plVal;
        return true;
    }
    LONGLONG value = 0;
    if (argument.vt == VT_I2 || argument.vt == VT_BOOL || !ArgumentAsInteger(argument, &value)) {
        return false;
    }
    if (argument.vt == VT_I4 || argument.vt == VT_INT) {
        // A 32-bit address is unsigned; only Win32 hosts send one.
        value = static_cast<std::uint32_t>(argument.lVal);
    }
    *address = reinterpret_cast<void*>(static_cast<LONG_PTR>(value));
    return true;
}

bool ArgumentAsBool(const VARIANT& argument, BOOL* value) {
    if (argument.vt == VT_BOOL) {
        *value = argument.boolVal != 0 ? TRUE : FALSE;
        return true;
    }
    // A number is passed on as it stands, so a host can send a selector such as 2.
    LONGLONG number = 0;
    if (!ArgumentAsInteger(argument, &number)) {
        return false;
    }
    *value = static_cast<BOOL>(number);
    return true;
}

bool ArgumentAsBoolRef(const VARIANT& argument, BOOL** reference) {
    if (argument.vt == (VT_BYREF | VT_BOOL)) {
        // The host passes its 32-bit BOOL's address, as the control framework does.
        *reference = reinterpret_cast<BOOL*>(argument.pboolVal);
        return true;
    }
    void* address = nullptr;
    if (!ArgumentAsAddress(argument, &address)) {
        return false;
    }
    *reference = static_cast<BOOL*>(address);
    return true;
}

void StoreResult(VARIANT* result, VARTYPE type, LONG value) {
    if (result == nullptr) {
        return;
    }
    result->vt = type;
    if (type == VT_ERROR) {
        result->scode = value;
    } else {
        result->lVal = value;
    }
}

void StoreResult(VARIANT* result, BSTR value) {
    if (result == nullptr) {
        SysFreeString(value);
        return;
    }
    result->vt = VT_BSTR;
    result->bstrVal = value;
}

}  // namespace tesselo::platform
