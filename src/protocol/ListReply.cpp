/*
 * Works out how much of a reply may be used and how many list entries it holds. ListCount first
 * trims the reply through StatedReply, then limits the camera's count by what EntriesWithin finds
 * room for.
 */
#include "protocol/ListReply.h"

#include <algorithm>

#include "protocol/CommandHeader.h"

namespace tesselo::protocol {

ReplyView StatedReply(const ReplyView& arrived) {
    auto length = arrived.BE32(kHeaderLengthOffset);
    if (!length) {
        return ReplyView(arrived.Data(), 0);
    }
    // 64 bits are needed here: a stated 0xFFFFFFFF plus 4 would wrap to 3 in 32.
    const std::uint64_t stated = std::uint64_t{*length} + 4;
    return ReplyView(arrived.Data(),
                     static_cast<size_t>(std::min<std::uint64_t>(stated, arrived.Size())));
}

size_t EntriesWithin(const ReplyView& stated, size_t entrySize, size_t needed) {
    const size_t room = stated.Remaining(kListEntriesOffset);
    // With 84 bytes of room, 40-byte entries and 4 needed, (84 - 4) / 40 + 1 gives 3: two whole
    // entries and the tag of a third.
    return room < needed ? 0 : (room - needed) / entrySize + 1;
}

size_t ListCount(const ReplyView& reply, size_t entrySize) {
    ReplyView stated = StatedReply(reply);
    if (stated.Size() <= kCommandHeaderSize) {
        return 0;
    }
    auto count = stated.BE32(kListCountOffset);
    if (!count || static_cast<LONG>(*count) <= 0) {
        return 0;
    }
    return std::min<size_t>(*count, EntriesWithin(stated, entrySize, entrySize));
}

}  // namespace tesselo::protocol
