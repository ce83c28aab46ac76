// The host's description of one feature, allocated with CoTaskMemAlloc, in the host's byte
// order:
//
//   offset 0   4   code
//   offset 4   4   form: 9 a list, 1 a range, 2 a range whose minimum is negative; for a
//                  camera's single value, the value's kind
//   offset 8   32  name, NUL-terminated
//   offset 40  ... list:   count n, default, then n entries of a 32-byte name and a value
//                  range:  minimum, maximum, a third value, all signed
//                  single: the value (kind 7: 16 bytes, kind 8: 32 bytes, else an integer)
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace tesselo::features {

struct CapabilityHead {
    LONG code;
    LONG form;
    char name[32];
};
static_assert(sizeof(CapabilityHead) == 40);
static_assert(offsetof(CapabilityHead, name) == 8);

struct CapabilityListHead {
    LONG count;
    LONG defaultValue;
};
static_assert(sizeof(CapabilityListHead) == 8);

struct CapabilityListEntry {
    char name[32];
    LONG value;
};
static_assert(sizeof(CapabilityListEntry) == 36);

struct CapabilityRange {
    LONG minimum;
    LONG maximum;
    LONG third;
};
static_assert(sizeof(CapabilityRange) == 12);

constexpr LONG kFormList = 9;
constexpr LONG kFormRange = 1;
constexpr LONG kFormNegativeRange = 2;

constexpr size_t kCapabilityPartOffset = sizeof(CapabilityHead);
constexpr size_t kCapabilityEntriesOffset = kCapabilityPartOffset + sizeof(CapabilityListHead);
constexpr size_t kRangeCapabilitySize = kCapabilityPartOffset + sizeof(CapabilityRange);

constexpr size_t ListCapabilitySize(size_t entries) {
    return kCapabilityEntriesOffset + entries * sizeof(CapabilityListEntry);
}
static_assert(ListCapabilitySize(7) == 300);
static_assert(kRangeCapabilitySize == 52);

}  // namespace tesselo::features
