/*
 * Notes what a conversion request brought, block contents included, then fails with the chosen
 * status or hands over a new global block filled from `output`.
 */
#include "FakeProxy.h"

#include <cstring>

#include "protocol/StatusCodes.h"

namespace tesselo::testing {

using protocol::kStatusOutOfMemory;

LONG FakeProxy::ConvertData(LONG wanted, HGLOBAL data, LONG given, LONG_PTR* converted,
                            LONG reserved) {
    Conversion conversion{wanted, data, {}, given, reserved};
    if (auto* bytes = static_cast<BYTE*>(GlobalLock(data))) {
        conversion.given.assign(bytes, bytes + GlobalSize(data));
        GlobalUnlock(data);
    }
    conversions.push_back(conversion);
    // A failed conversion is still on record, but leaves `converted` unset and the caller's block
    // unfreed, even when `takesBlock` is true.
    if (status < 0) {
        return status;
    }
    HGLOBAL block = GlobalAlloc(GHND, output.size());
    if (block == nullptr) {
        return kStatusOutOfMemory;  // as a host that cannot make the converted block
    }
    if (auto* bytes = static_cast<BYTE*>(GlobalLock(block))) {
        std::memcpy(bytes, output.data(), output.size());
        GlobalUnlock(block);
    }
    *converted = reinterpret_cast<LONG_PTR>(block);
    if (takesBlock) {
        GlobalFree(data);
    }
    return status;
}

}  // namespace tesselo::testing
