// tesselo's readers of numbers, codes and hex on arbitrary text: a number is accepted only in
// the forms the help names ([-]digits or [-]0x hex digits), a code is such a number or four
// characters, and hex that reads gives bytes that write back as the same digits.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "FuzzTargets.h"
#include "tesselo/TextForms.h"

namespace tesselo::fuzz {

namespace {

void Require(bool condition, const char* what) {
    fuzz::Require(condition, "tesselo arguments", what);
}

bool IsNumberForm(const std::string& text) {
    size_t at = text.starts_with('-') ? 1 : 0;
    const bool hex = text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0;
    at += hex ? 2 : 0;
    if (at == text.size()) {
        return false;
    }
    for (; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (!(hex ? std::isxdigit(c) : std::isdigit(c))) {
            return false;
        }
    }
    return true;
}

std::string Digits(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return digits;
}

}  // namespace

int ArgumentsTarget(const std::uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto number = cli::ParseNumber(text)) {
        Require(IsNumberForm(text), "a number in a form the help does not name");
        Require(text.starts_with('-') == (*number < 0) || *number == 0, "the sign is kept");
    }
    if (cli::ParseCode(text)) {
        Require(IsNumberForm(text) || text.size() == 4 ||
                    (text.size() == 6 && text.front() == '\'' && text.back() == '\''),
                "a code in a form the help does not name");
    }
    if (auto bytes = cli::ParseHex(text)) {
        Require(cli::Hex(*bytes) == Digits(text), "hex writes back as the digits it read");
    }
    return 0;
}

}  // namespace tesselo::fuzz

TESSELO_FUZZ_TARGET(ArgumentsTarget)
