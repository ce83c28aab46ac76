// Camera commands as the driver's write request carries them, built independently of the
// component so that the driver's tests do not lean on the code they serve.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "camera/ByteOrder.h"

namespace lumeno::testing {

inline std::vector<std::uint8_t> CommandBytes(std::uint16_t command,
                                              std::initializer_list<std::uint32_t> words = {}) {
    std::vector<std::uint8_t> bytes(12 + 4 * words.size(), 0);
    WriteBE32(bytes.data(), 0, static_cast<std::uint32_t>(bytes.size() - 4));
    bytes[4] = 1;
    WriteBE16(bytes.data(), 8, command);
    std::size_t at = 12;
    for (std::uint32_t word : words) {
        WriteBE32(bytes.data(), at, word);
        at += 4;
    }
    return bytes;
}

inline std::uint16_t ResultWordOf(const std::vector<std::uint8_t>& reply) {
    return reply.size() >= 12 ? ReadBE16(reply.data(), 10) : 0xFFFF;
}

}  // namespace lumeno::testing
