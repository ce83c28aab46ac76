/*
 * Counts a reply's list entries within both its stated length and the bytes that arrived.
 */
#include "files/ListReply.h"

#include <algorithm>

#include "protocol/CommandHeader.h"

namespace tesselo::files {

using protocol::ReplyView;

ReplyView StatedReply(const ReplyView& arrived) {
    auto length = arrived.BE32(protocol::kHeaderLengthOffset);
    if (!length) {
        return ReplyView(arrived.Data(), 0);
    }
    // Added in 64 bits: 0xFFFFFFFF plus 4 would wrap to 3 in 32.
    const std::uint64_t stated = std::uint64_t{*length} + 4;
    return ReplyView(arrived.Data(),
                     static_cast<size_t>(std::min<std::uint64_t>(stated, arrived.Size())));
}

size_t ListCount(const ReplyView& reply, size_t entrySize) {
    ReplyView stated = StatedReply(reply);
    if (stated.Size() <= protocol::kCommandHeaderSize) {
        return 0;
    }
    auto count = stated.BE32(kListCountOffset);
    if (!count || static_cast<LONG>(*count) <= 0) {
        return 0;
    }
    // With 48-byte entries and 120 bytes stated, 104 follow offset 16, so a count of 5 becomes 2.
    return std::min<size_t>(*count, stated.Remaining(kListEntriesOffset) / entrySize);
}

}  // namespace tesselo::files
