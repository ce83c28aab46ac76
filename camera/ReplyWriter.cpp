/*
 * Grows a reply in one byte vector: the constructor lays down the header, the append methods
 * extend it, and Finish stores the length and moves the vector out, so Finish must be the last
 * call.
 */
#include "camera/ReplyWriter.h"

#include "camera/ByteOrder.h"

#include <algorithm>

namespace lumeno {

ReplyWriter::ReplyWriter(std::uint16_t command, std::uint16_t result) : bytes_(kHeaderSize, 0) {
    bytes_[4] = 1;
    WriteBE16(bytes_.data(), 8, command);
    WriteBE16(bytes_.data(), 10, result);
}

void ReplyWriter::U32(std::uint32_t value) {
    std::size_t at = bytes_.size();
    bytes_.resize(at + 4);
    WriteBE32(bytes_.data(), at, value);
}

void ReplyWriter::Bytes(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void ReplyWriter::Text(std::string_view text, std::size_t fieldSize) {
    // Text that fills the field gets no NUL: ABCDE in a field of 4 becomes ABCD.
    std::size_t copied = std::min(text.size(), fieldSize);
    bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(copied));
    bytes_.insert(bytes_.end(), fieldSize - copied, 0);
}

void ReplyWriter::Zeros(std::size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
}

// Overwrites bytes already appended, with the offset counted from the start of the header; a value
// that would run past the end is dropped.
void ReplyWriter::PatchU32(std::size_t offset, std::uint32_t value) {
    if (offset + 4 <= bytes_.size()) {
        WriteBE32(bytes_.data(), offset, value);
    }
}

std::vector<std::uint8_t> ReplyWriter::Finish() {
    WriteBE32(bytes_.data(), 0, static_cast<std::uint32_t>(bytes_.size() - 4));
    return std::move(bytes_);
}

}  // namespace lumeno
