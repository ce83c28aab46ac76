/*
 * Decodes named values from a reply without copying: an entry's value points into the reply's
 * bytes, so use it while those bytes still stand.
 */
#include "records/TaggedValue.h"

#include "protocol/ByteOrder.h"

namespace tesselo::records {

DWORD TaggedEntry::Integer() const {
    return protocol::ReadBE32(value, 0);
}

std::optional<TaggedEntry> ReadTaggedValue(const protocol::ReplyView& reply, size_t offset) {
    auto tag = reply.BE32(offset);
    auto kind = reply.BE32(offset + 4);
    if (!tag || !kind || !reply.Holds(offset + 8, ValueSizeOfKind(*kind))) {
        return std::nullopt;
    }
    return TaggedEntry{*tag, *kind, reply.Data() + offset + 8};
}

}  // namespace tesselo::records
