// The one reply rule: a reply is what its length field states, cut to the bytes that arrived.
// Replies that carry a list hold a count at offset 12 and fixed-size entries from offset 16.
#pragma once

#include "platform/platform.h"
#include "protocol/ReplyView.h"

namespace tesselo::protocol {

constexpr size_t kListCountOffset = 12;
constexpr size_t kListEntriesOffset = 16;

// The reply as far as its length field states and, at most, as far as it arrived: no
// decoder takes a byte the camera did not count as part of its reply.
ReplyView StatedReply(const ReplyView& arrived);

// The entries of `entrySize` bytes from offset 16 of a stated reply whose first `needed`
// bytes lie within it (a decoder that reads only an entry's tag needs 4 of its 40).
size_t EntriesWithin(const ReplyView& stated, size_t entrySize, size_t needed);

// The number of entries of `entrySize` bytes to take: 0 when the length field is 8 or less
// or the count, read as signed, is negative; a count claiming more entries than arrived is
// cut to the whole entries that did.
size_t ListCount(const ReplyView& reply, size_t entrySize);

// The bytes of entry `index`, which ListCount has vouched for.
inline const BYTE* ListEntry(const ReplyView& reply, size_t entrySize, size_t index) {
    return reply.Data() + kListEntriesOffset + entrySize * index;
}

}  // namespace tesselo::protocol
