/*
 * Builds, reads and serialises values made of a tag, a kind and a 32-byte area. The factories
 * start from a zeroed entry and copy in at most what the area or the kind allows, the readers
 * interpret those bytes, and WriteEntry lays them out for the wire.
 */
#include "camera/TaggedValue.h"

#include "camera/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace lumeno {

TaggedValue TaggedValue::Integer(std::uint32_t tag, std::uint32_t value) {
    TaggedValue entry;
    entry.tag_ = tag;
    entry.kind_ = kKindInteger;
    WriteBE32(entry.area_.data(), 0, value);
    return entry;
}

TaggedValue TaggedValue::Text(std::uint32_t tag, std::string_view text) {
    TaggedValue entry;
    entry.tag_ = tag;
    entry.kind_ = kKindText;
    if (!text.empty()) {
        std::memcpy(entry.area_.data(), text.data(), std::min(text.size(), entry.area_.size()));
    }
    return entry;
}

TaggedValue TaggedValue::Bytes(std::uint32_t tag, std::span<const std::uint8_t> sixteen) {
    TaggedValue entry;
    entry.tag_ = tag;
    entry.kind_ = kKindBytes;
    if (!sixteen.empty()) {
        std::memcpy(entry.area_.data(), sixteen.data(), std::min<std::size_t>(sixteen.size(), 16));
    }
    return entry;
}

TaggedValue TaggedValue::FromWireValue(std::uint32_t tag, std::uint32_t kind,
                                       std::span<const std::uint8_t> value) {
    TaggedValue entry;
    entry.tag_ = tag;
    entry.kind_ = kind;
    if (!value.empty()) {
        // The kind sets the limit, so an integer kind given 10 bytes keeps 4. The rest of the area
        // stays zero, which matters because operator== compares the whole area.
        std::memcpy(entry.area_.data(), value.data(),
                    std::min(value.size(), ValueSizeOfKind(kind)));
    }
    return entry;
}

std::size_t TaggedValue::ValueSizeOfKind(std::uint32_t kind) {
    if (kind == kKindBytes) {
        return 16;
    }
    if (kind == kKindText) {
        return 32;
    }
    return 4;
}

std::uint32_t TaggedValue::IntegerValue() const {
    return ReadBE32(area_.data(), 0);
}

std::string TaggedValue::TextValue() const {
    // Text that fills all 32 bytes has no zero; find then returns end() and the whole area is the
    // text.
    auto end = std::find(area_.begin(), area_.end(), std::uint8_t{0});
    return std::string(area_.begin(), end);
}

void TaggedValue::WriteEntry(std::uint8_t* buffer, std::size_t offset) const {
    WriteBE32(buffer, offset, tag_);
    WriteBE32(buffer, offset + 4, kind_);
    std::memcpy(buffer + offset + 8, area_.data(), area_.size());
}

}  // namespace lumeno
