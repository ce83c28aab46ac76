// Four-character codes (tags, value types, data formats): four characters in a 32-bit
// number, the first in the most significant byte, so FourCharCode("eras") is 0x65726173.
#pragma once

#include <cstdint>

namespace tesselo::protocol {

consteval std::uint32_t FourCharCode(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// The same code as the signed 32-bit number the interface's `long`s carry.
consteval std::int32_t FourCharLong(const char (&code)[5]) {
    return static_cast<std::int32_t>(FourCharCode(code));
}

static_assert(FourCharCode("eras") == 0x65726173);

}  // namespace tesselo::protocol
