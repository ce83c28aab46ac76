// The protocol's 40-byte named value, packed at a stride of 40 bytes in replies:
//
//   offset 0   4   tag   four-character code, big-endian
//   offset 4   4   kind  big-endian: 1 integer, 8 text, 7 a 16-byte value; others as 1
//   offset 8   32  value kind 8: text of up to 32 bytes; kind 7: 16 bytes; else a
//                        big-endian integer in the first 4 bytes
#pragma once

#include <optional>

#include "platform/platform.h"
#include "protocol/ReplyView.h"

namespace tesselo::records {

constexpr size_t kTaggedValueSize = 40;
constexpr DWORD kKindInteger = 1;
constexpr DWORD kKindBytes16 = 7;
constexpr DWORD kKindText = 8;

// The bytes a value of this kind occupies: 16 for kind 7, 32 for kind 8, 4 otherwise.
constexpr size_t ValueSizeOfKind(DWORD kind) {
    return kind == kKindBytes16 ? 16 : kind == kKindText ? 32 : 4;
}

struct TaggedEntry {
    DWORD tag;
    DWORD kind;
    const BYTE* value;  // ValueSizeOfKind(kind) bytes, as they lie in the reply
    DWORD Integer() const;
};

// The entry at `offset`, when its tag, kind and value all lie within the reply.
std::optional<TaggedEntry> ReadTaggedValue(const protocol::ReplyView& reply, size_t offset);

}  // namespace tesselo::records
