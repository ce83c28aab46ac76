// One feature's (or file tag's) value as the host sees it, in the host's byte order:
//
//   offset 0   4            code
//   offset 4   4            kind: 7 a 16-byte value, 8 a 32-byte text, else an integer
//   offset 8   4, 16 or 32  the value; kinds 7 and 8 carry the wire's bytes unchanged
//
// 24 bytes for kind 7, 40 for kind 8, 12 for every other kind.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace tesselo::records {

struct FeatureValue {
    LONG code;
    LONG kind;
    union {
        DWORD number;
        BYTE bytes[32];
    } value;
};
static_assert(offsetof(FeatureValue, kind) == 4);
static_assert(offsetof(FeatureValue, value) == 8);
static_assert(sizeof(FeatureValue) == 40);

// 12, 24 or 40 bytes by kind.
size_t FeatureValueSize(DWORD kind);

// A new record from CoTaskMemAlloc holding code, kind and the value as it lies on the wire
// (ValueSizeOfKind(kind) bytes: the integer big-endian); null when it cannot be allocated.
FeatureValue* BuildFeatureValue(DWORD code, DWORD kind, const BYTE* wireValue);

// Writes a host record's value in its wire form (kinds 7 and 8 as they stand, others
// big-endian) and returns its size. The record must hold FeatureValueSize(kind) bytes.
size_t WriteWireValue(const FeatureValue& record, BYTE* wire);

// The 32-bit value of a record a member handed out (GetFeature, GetFileTag) at `address`,
// which is released: for callers inside the component that want only the number.
DWORD TakeRecordValue(LONG_PTR address);

}  // namespace tesselo::records
