#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace lumeno {

// Builds one reply: the 12-byte header first, then fields appended in wire
// order. Finish() writes the length field last, so it always matches the bytes.
//
//   0  length (u32, total - 4)   4 version 1   5 reserved 0 0 0
//   8  command (u16)            10 result word (u16)
class ReplyWriter {
  public:
    static constexpr std::size_t kHeaderSize = 12;

    ReplyWriter(std::uint16_t command, std::uint16_t result);

    void U32(std::uint32_t value);
    void Bytes(std::span<const std::uint8_t> bytes);
    // Copies at most fieldSize bytes of text and pads the field with NULs.
    void Text(std::string_view text, std::size_t fieldSize);
    void Zeros(std::size_t count);
    void PatchU32(std::size_t offset, std::uint32_t value);
    std::size_t Size() const { return bytes_.size(); }

    std::vector<std::uint8_t> Finish();

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace lumeno
