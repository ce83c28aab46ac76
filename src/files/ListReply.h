// Replies that carry a list: a count at offset 12 and fixed-size entries from offset 16.
#pragma once

#include "platform/platform.h"
#include "protocol/ReplyView.h"

namespace tesselo::files {

constexpr size_t kListCountOffset = 12;
constexpr size_t kListEntriesOffset = 16;

// The reply as far as its length field states and, at most, as far as it arrived: no
// decoder takes a byte the camera did not count as part of its reply.
protocol::ReplyView StatedReply(const protocol::ReplyView& arrived);

// The number of entries of `entrySize` bytes to take: 0 when the length field is 8 or less
// or the count, read as signed, is negative; a count claiming more entries than arrived is
// cut to the whole entries that did.
size_t ListCount(const protocol::ReplyView& reply, size_t entrySize);

// The bytes of entry `index`, which ListCount has vouched for.
inline const BYTE* ListEntry(const protocol::ReplyView& reply, size_t entrySize, size_t index) {
    return reply.Data() + kListEntriesOffset + entrySize * index;
}

}  // namespace tesselo::files
