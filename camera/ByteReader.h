#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace lumeno {

// Bounds-checked view of bytes that arrived from the host. Every read names
// its offset; a read that would pass the end yields zeros and sets a sticky
// overflow flag, so a handler can read all its fields and test Ok() once.
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t Size() const { return bytes_.size(); }
    bool Ok() const { return ok_; }

    std::uint32_t U32(std::size_t offset);
    std::uint16_t U16(std::size_t offset);

    // The bytes [offset, offset + count); empty (and overflow) when they did not arrive.
    std::span<const std::uint8_t> Bytes(std::size_t offset, std::size_t count);

    // A NUL-terminated text inside a fixed field. A field without a NUL sets
    // terminated to false; the text is then the whole field.
    std::string Text(std::size_t offset, std::size_t fieldSize, bool* terminated = nullptr);

  private:
    bool Has(std::size_t offset, std::size_t count);

    std::span<const std::uint8_t> bytes_;
    bool ok_ = true;
};

}  // namespace lumeno
