// The text forms of numbers, codes and bytes.
#include "TextForms.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace tesselo::cli {

// Parses the magnitude first and applies the sign at the end. The magnitude itself must fit a
// signed 64-bit integer, so -9223372036854775808 is refused.
std::optional<std::int64_t> ParseNumber(const std::string& text) {
    std::int64_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    bool negative = begin != end && *begin == '-';
    if (negative) {
        ++begin;
    }
    int base = 10;
    // Asks for at least one character after the prefix. A bare "0x" stays in base 10, where
    // parsing stops at the x and the text is refused.
    if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        begin += 2;
        base = 16;
    }
    // from_chars takes a sign of its own: "--5" and "0x-5" are not numbers.
    if (begin == end || *begin == '-') {
        return std::nullopt;
    }
    auto [stop, error] = std::from_chars(begin, end, value, base);
    // Reaching the end is required as well, otherwise "12ab" would pass as 12.
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::uint32_t> ParseBits32(const std::string& text) {
    auto number = ParseNumber(text);
    if (!number || *number < std::numeric_limits<std::int32_t>::min() ||
        *number > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    // The conversion wraps modulo 2^32, so -1 becomes 4294967295, the same bits as 0xFFFFFFFF.
    return static_cast<std::uint32_t>(*number);
}

std::optional<std::uint32_t> ParseCode(const std::string& text) {
    // Numbers win over characters: 1234 is the number, and only '1234' in quotes is the
    // four-character code.
    if (ParseNumber(text)) {
        return ParseBits32(text);
    }
    // Keeps a mistyped number such as "12ab" from passing as a code just because it has four
    // characters.
    if (!text.empty() &&
        (std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '-')) {
        return std::nullopt;  // a number that does not parse is no code either
    }
    std::string code = text;
    if (code.size() == 6 && code.front() == '\'' && code.back() == '\'') {
        code = code.substr(1, 4);
    }
    if (code.size() != 4) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : code) {
        // Without the cast a character above 0x7F could be negative, and its sign bits would
        // overwrite the characters already shifted up. "date" gives 0x64617465.
        value = (value << 8) | static_cast<unsigned char>(c);
    }
    return value;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    // The high digit waiting for its partner, or -1 between pairs. Separators do not touch it, so
    // "1 2" is the one byte 0x12.
    int pending = -1;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '-' || c == '_') {
            continue;
        }
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        if (pending < 0) {
            pending = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(pending * 16 + digit));
            pending = -1;
        }
    }
    // An odd number of digits is refused. A text without digits is not an error and gives an empty
    // vector.
    if (pending >= 0) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace tesselo::cli
