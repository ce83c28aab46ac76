// A bounds-checked view of the reply that arrived. Every read names its offset; a read that
// would reach past the bytes that arrived yields nothing, so no decoder can read beyond them.
#pragma once

#include <cstring>
#include <optional>

#include "platform/platform.h"
#include "protocol/ByteOrder.h"

namespace tesselo::protocol {

class ReplyView {
  public:
    ReplyView(const BYTE* bytes, size_t size) : bytes_(bytes), size_(size) {}

    size_t Size() const { return size_; }
    const BYTE* Data() const { return bytes_; }

    // True when count bytes from offset lie within the reply, without overflow.
    bool Holds(size_t offset, size_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }

    std::optional<std::uint32_t> BE32(size_t offset) const {
        if (!Holds(offset, 4)) {
            return std::nullopt;
        }
        return ReadBE32(bytes_, offset);
    }

    std::optional<std::uint16_t> BE16(size_t offset) const {
        if (!Holds(offset, 2)) {
            return std::nullopt;
        }
        return ReadBE16(bytes_, offset);
    }

    // The bytes that lie between offset and the end of the reply (0 beyond it).
    size_t Remaining(size_t offset) const { return offset < size_ ? size_ - offset : 0; }

    // Copies count bytes from offset; false, copying nothing, when they did not all arrive.
    bool CopyOut(size_t offset, void* destination, size_t count) const {
        if (!Holds(offset, count)) {
            return false;
        }
        std::memcpy(destination, bytes_ + offset, count);
        return true;
    }

  private:
    const BYTE* bytes_;
    size_t size_;
};

}  // namespace tesselo::protocol
