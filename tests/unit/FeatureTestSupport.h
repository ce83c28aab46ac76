// Helpers of the feature and system service tests: four-character codes, tagged values as
// the camera sends them, and the blocks the control hands to the host.
#pragma once

#include <cstring>

#include "ScriptedDevice.h"
#include "platform/platform.h"

namespace tesselo::testing {

constexpr DWORD Code(const char* text) {
    return (static_cast<DWORD>(static_cast<BYTE>(text[0])) << 24) |
           (static_cast<DWORD>(static_cast<BYTE>(text[1])) << 16) |
           (static_cast<DWORD>(static_cast<BYTE>(text[2])) << 8) |
           static_cast<DWORD>(static_cast<BYTE>(text[3]));
}

// A scripted reply of exactly these bytes.
inline ScriptedReply Raw(const Bytes& bytes) {
    ScriptedReply reply;
    reply.bytes = bytes;
    return reply;
}

// One 40-byte tagged value: tag, kind, then the value padded to 32 bytes.
inline Bytes Tagged(DWORD tag, DWORD kind, const Bytes& value) {
    Bytes padded = value;
    padded.resize(32, 0);
    return Words({tag, kind}) + padded;
}

// The bytes of a block the control allocated for the host, which is freed.
inline Bytes TakeTaskBlock(LONG_PTR address) {
    auto* block = reinterpret_cast<BYTE*>(address);
    Bytes bytes(block, block + platform::TaskMemSize(block));
    CoTaskMemFree(block);
    return bytes;
}

// A host-order long of a record.
inline LONG LongAt(const Bytes& record, size_t offset) {
    LONG value = 0;
    std::memcpy(&value, record.data() + offset, sizeof value);
    return value;
}

inline std::string TextAt(const Bytes& record, size_t offset, size_t size) {
    const char* text = reinterpret_cast<const char*>(record.data() + offset);
    return std::string(text, strnlen(text, size));
}

}  // namespace tesselo::testing
