/*
 * Supplies the basic COM identities and the start and end of a VARIANT's life, in which all zero
 * bytes stand for the empty variant.
 */
#include <cstring>

#include "platform/platform.h"

bool operator==(const GUID& a, const GUID& b) {
    // A GUID's fields fill its 16 bytes without padding, so comparing the raw bytes is exact.
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Releases nothing, so a variant that owns a value needs VariantClear instead.
void VariantInit(VARIANT* variant) {
    if (variant != nullptr) {
        std::memset(variant, 0, sizeof(VARIANT));
    }
}

HRESULT VariantClear(VARIANT* variant) {
    if (variant == nullptr) {
        return E_INVALIDARG;
    }
    switch (variant->vt) {
        case VT_BSTR:
            SysFreeString(variant->bstrVal);
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (variant->punkVal != nullptr) {
                variant->punkVal->Release();
            }
            break;
        default:
            break;
    }
    // Emptying it makes a second clear harmless.
    std::memset(variant, 0, sizeof(VARIANT));
    return S_OK;
}
