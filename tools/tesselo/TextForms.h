// The text forms of numbers, codes and bytes that commands read from their arguments and
// write in their output. Kept apart from the commands so that they can be tested alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tesselo::cli {

// [-]digits or [-]0x hex digits, nothing else.
std::optional<std::int64_t> ParseNumber(const std::string& text);
// A number that fits 32 bits, signed or not (-2147483648 to 4294967295), as its bit pattern; a
// number past 32 bits is refused, never cut to its low bits.
std::optional<std::uint32_t> ParseBits32(const std::string& text);
// "abcd" (exactly four characters, quoted or not) or a number (decimal or 0x hex).
std::optional<std::uint32_t> ParseCode(const std::string& text);
std::string Hex(std::span<const std::uint8_t> bytes);
// Pairs of hex digits, with ' ', ':', '-' or '_' anywhere between them.
std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text);

}  // namespace tesselo::cli
