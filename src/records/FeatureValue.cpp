/*
 * Moves feature values between the wire and the host's record. BuildFeatureValue and
 * WriteWireValue mirror each other: kinds 7 and 8 are copied byte for byte, while other kinds are
 * swapped between big-endian and host order. Records are allocated only as long as their kind
 * needs, so code that handles them must not read or copy a whole FeatureValue.
 */
#include "records/FeatureValue.h"

#include <cstring>

#include "protocol/ByteOrder.h"
#include "records/TaggedValue.h"
#include "records/TaskMemBlock.h"

namespace tesselo::records {

size_t FeatureValueSize(DWORD kind) {
    // Counting from the value's offset, not sizeof, gives 12 bytes for an integer instead of 40.
    return offsetof(FeatureValue, value) + ValueSizeOfKind(kind);
}

FeatureValue* BuildFeatureValue(DWORD code, DWORD kind, const BYTE* wireValue) {
    auto* record = static_cast<FeatureValue*>(CoTaskMemAlloc(FeatureValueSize(kind)));
    if (record == nullptr) {
        return nullptr;
    }
    // Written field by field: the block is only as long as its kind needs.
    auto* bytes = reinterpret_cast<BYTE*>(record);
    const LONG codeField = static_cast<LONG>(code);
    const LONG kindField = static_cast<LONG>(kind);
    std::memcpy(bytes, &codeField, 4);
    std::memcpy(bytes + 4, &kindField, 4);
    if (kind == kKindBytes16 || kind == kKindText) {
        std::memcpy(bytes + 8, wireValue, ValueSizeOfKind(kind));
    } else {
        // Wire bytes 00 00 01 00 become the host number 256.
        const DWORD number = protocol::ReadBE32(wireValue, 0);
        std::memcpy(bytes + 8, &number, 4);
    }
    // Ownership passes to the caller, and the block came from the COM task allocator.
    return record;
}

DWORD TakeRecordValue(LONG_PTR address) {
    // The block takes over the record, so the address must not be used after this call.
    TaskMemBlock record(reinterpret_cast<BYTE*>(address));
    DWORD value = 0;
    // For kinds 7 and 8 this would be just the first four bytes, unswapped.
    std::memcpy(&value, record.Bytes() + offsetof(FeatureValue, value), sizeof value);
    return value;
}

size_t WriteWireValue(const FeatureValue& record, BYTE* wire) {
    const auto kind = static_cast<DWORD>(record.kind);
    const size_t size = ValueSizeOfKind(kind);
    const auto* value = reinterpret_cast<const BYTE*>(&record) + offsetof(FeatureValue, value);
    if (kind == kKindBytes16 || kind == kKindText) {
        std::memcpy(wire, value, size);
    } else {
        DWORD number;
        std::memcpy(&number, value, 4);
        protocol::WriteBE32(wire, 0, number);
    }
    // The wire buffer needs room for this many bytes: 4, 16 or 32.
    return size;
}

}  // namespace tesselo::records
