// Numbers on the wire are big-endian; these read and write them at an offset of a byte
// buffer, so that no code ever casts a pointer into a message.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesselo::protocol {

inline std::uint16_t ReadBE16(const void* buffer, std::size_t offset) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer) + offset;
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

inline std::uint32_t ReadBE32(const void* buffer, std::size_t offset) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer) + offset;
    return (static_cast<std::uint32_t>(bytes[0]) << 24) |
           (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

inline void WriteBE16(void* buffer, std::size_t offset, std::uint16_t value) {
    auto* bytes = static_cast<std::uint8_t*>(buffer) + offset;
    bytes[0] = static_cast<std::uint8_t>(value >> 8);
    bytes[1] = static_cast<std::uint8_t>(value);
}

inline void WriteBE32(void* buffer, std::size_t offset, std::uint32_t value) {
    auto* bytes = static_cast<std::uint8_t*>(buffer) + offset;
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

}  // namespace tesselo::protocol
