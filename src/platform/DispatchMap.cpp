#include "platform/DispatchMap.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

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

namespace {

// The bytes a by-reference argument of that base type points at; 0 for a type that is not a
// scalar this layer reads.
size_t ScalarSize(VARTYPE base) {
    switch (base) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
        case VT_R4:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
            return 8;
        case VT_BSTR:
            return sizeof(BSTR);
        default:
            return 0;
    }
}

// The argument as a value: a by-reference variant is read through to the variant it points
// at, and a by-reference scalar to its value. False when there is nothing to read.
bool ReadThrough(const VARIANT& argument, VARIANT* value) {
    VariantInit(value);
    const VARIANT* given = &argument;
    if (given->vt == (VT_BYREF | VT_VARIANT)) {
        if (given->pvarVal == nullptr) {
            return false;
        }
        given = given->pvarVal;
    }
    if ((given->vt & VT_BYREF) == 0) {
        *value = *given;
        return true;
    }
    const VARTYPE base = static_cast<VARTYPE>(given->vt & ~VT_BYREF);
    const size_t size = ScalarSize(base);
    if (size == 0 || given->byref == nullptr) {
        return false;
    }
    value->vt = base;
    std::memcpy(&value->llVal, given->byref, size);
    return true;
}

// Text as a number, as VariantChangeType reads it: blanks around an optional sign, digits, an
// optional fraction and exponent.
bool TextAsNumber(BSTR text, double* number) {
    if (text == nullptr) {
        return false;
    }
    std::string narrow;
    for (const OLECHAR* at = text; *at != 0; ++at) {
        if (*at > 0x7F || std::strchr(" \t+-.0123456789eE", static_cast<char>(*at)) == nullptr) {
            return false;
        }
        narrow.push_back(static_cast<char>(*at));
    }
    const char* begin = narrow.c_str();
    char* end = nullptr;
    *number = std::strtod(begin, &end);
    if (end == begin || std::isnan(*number)) {
        return false;
    }
    while (*end == ' ' || *end == '\t') {
        ++end;
    }
    return *end == 0;
}

// A value as an integer: integers as they are, booleans as -1 and 0, doubles and numeric text
// rounded half to even, as VariantChangeType rounds. VT_ERROR, which no conversion gives,
// is read as its code, as the control has always read it.
HRESULT ValueAsInteger(const VARIANT& value, LONGLONG* integer) {
    double number = 0;
    switch (value.vt) {
        case VT_I1:
            *integer = static_cast<signed char>(value.cVal);
            return S_OK;
        case VT_UI1:
            *integer = value.bVal;
            return S_OK;
        case VT_I2:
            *integer = value.iVal;
            return S_OK;
        case VT_UI2:
            *integer = value.uiVal;
            return S_OK;
        case VT_I4:
        case VT_INT:
        case VT_ERROR:
            *integer = value.lVal;
            return S_OK;
        case VT_UI4:
        case VT_UINT:
            *integer = static_cast<LONGLONG>(value.ulVal);
            return S_OK;
        case VT_I8:
            *integer = value.llVal;
            return S_OK;
        case VT_UI8:
            if (value.ullVal > static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max())) {
                return DISP_E_OVERFLOW;
            }
            *integer = static_cast<LONGLONG>(value.ullVal);
            return S_OK;
        case VT_BOOL:
            *integer = value.boolVal != VARIANT_FALSE ? -1 : 0;
            return S_OK;
        case VT_EMPTY:
            *integer = 0;
            return S_OK;
        case VT_R4:
            number = value.fltVal;
            break;
        case VT_R8:
            number = value.dblVal;
            break;
        case VT_BSTR:
            if (!TextAsNumber(value.bstrVal, &number)) {
                return DISP_E_TYPEMISMATCH;
            }
            break;
        default:
            return DISP_E_TYPEMISMATCH;
    }
    number = std::nearbyint(number);
    if (!(number >= -9.2e18 && number <= 9.2e18)) {
        return DISP_E_OVERFLOW;
    }
    *integer = static_cast<LONGLONG>(number);
    return S_OK;
}

HRESULT ArgumentAsInteger(const VARIANT& argument, LONGLONG* integer) {
    VARIANT value;
    if (!ReadThrough(argument, &value)) {
        return DISP_E_TYPEMISMATCH;
    }
    return ValueAsInteger(value, integer);
}

HRESULT IntegerAsLong(LONGLONG integer, LONG* value) {
    if (integer < std::numeric_limits<LONG>::min() || integer > std::numeric_limits<LONG>::max()) {
        return DISP_E_OVERFLOW;
    }
    *value = static_cast<LONG>(integer);
    return S_OK;
}

bool IsInteger(VARTYPE type) {
    switch (type) {
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_I8:
        case VT_UI8:
            return true;
        default:
            return false;
    }
}

// An address given as a value: only integers are addresses, read as unsigned where they are
// narrower than 64 bits, since a 32-bit host's addresses are unsigned.
HRESULT ValueAsAddress(const VARIANT& value, void** address) {
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) {
        *address = nullptr;
        return S_OK;
    }
    LONGLONG integer = 0;
    if (!IsInteger(value.vt) || FAILED(ValueAsInteger(value, &integer))) {
        return DISP_E_TYPEMISMATCH;
    }
    if (value.vt == VT_I4 || value.vt == VT_INT) {
        integer = static_cast<std::uint32_t>(value.lVal);
    }
    *address = reinterpret_cast<void*>(static_cast<LONG_PTR>(integer));
    return S_OK;
}

// A by-reference variant holds the argument; a reference of any other kind is the address.
const VARIANT& Unwrapped(const VARIANT& argument) {
    if (argument.vt == (VT_BYREF | VT_VARIANT) && argument.pvarVal != nullptr) {
        return *argument.pvarVal;
    }
    return argument;
}

}  // namespace

HRESULT ArgumentAsLong(const VARIANT& argument, LONG* value) {
    LONGLONG integer = 0;
    const HRESULT converted = ArgumentAsInteger(argument, &integer);
    return FAILED(converted) ? converted : IntegerAsLong(integer, value);
}

HRESULT ArgumentAsBool(const VARIANT& argument, BOOL* value) {
    VARIANT given;
    if (!ReadThrough(argument, &given)) {
        return DISP_E_TYPEMISMATCH;
    }
    if (given.vt == VT_BOOL) {
        *value = given.boolVal != VARIANT_FALSE ? TRUE : FALSE;
        return S_OK;
    }
    LONGLONG integer = 0;
    LONG number = 0;
    HRESULT converted = ValueAsInteger(given, &integer);
    if (SUCCEEDED(converted)) {
        converted = IntegerAsLong(integer, &number);
        *value = number;
    }
    return converted;
}

HRESULT ArgumentAsAddress(const VARIANT& argument, void** address) {
    const VARIANT& given = Unwrapped(argument);
    if (given.vt == (VT_BYREF | VT_I4)) {
        *address = given.plVal;
        return S_OK;
    }
    return ValueAsAddress(given, address);
}

HRESULT ArgumentAsAddressOutput(const VARIANT& argument, LONG_PTR** address) {
    const VARIANT& given = Unwrapped(argument);
    if ((given.vt & VT_BYREF) != 0) {
        // The member writes a whole address there: only a reference that wide can take it.
        const size_t width = ScalarSize(static_cast<VARTYPE>(given.vt & ~VT_BYREF));
        const bool integer = IsInteger(static_cast<VARTYPE>(given.vt & ~VT_BYREF));
        if (!integer || width != sizeof(LONG_PTR)) {
            return DISP_E_TYPEMISMATCH;
        }
        *address = static_cast<LONG_PTR*>(given.byref);
        return S_OK;
    }
    void* value = nullptr;
    const HRESULT converted = ValueAsAddress(given, &value);
    *address = static_cast<LONG_PTR*>(value);
    return converted;
}

HRESULT ArgumentAsBoolRef(const VARIANT& argument, VARIANT_BOOL** host) {
    *host = nullptr;
    const VARIANT& given = Unwrapped(argument);
    if (given.vt == (VT_BYREF | VT_BOOL)) {
        *host = given.pboolVal;
        return S_OK;
    }
    if (argument.vt == (VT_BYREF | VT_VARIANT) && given.vt == VT_BOOL) {
        // A variable holding a boolean: the variant's own 16 bits are the host's.
        *host = &argument.pvarVal->boolVal;
        return S_OK;
    }
    // A number stands only for the null address: a flag at any other address has no width
    // the layer could trust.
    void* address = nullptr;
    const HRESULT converted = ValueAsAddress(given, &address);
    return SUCCEEDED(converted) && address != nullptr ? DISP_E_TYPEMISMATCH : converted;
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
