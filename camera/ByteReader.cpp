/*
 * Reads numbers, byte ranges and texts from a borrowed span, with each access passing through Has.
 * A failed check clears ok_, and nothing here sets it again.
 */
#include "camera/ByteReader.h"

#include "camera/ByteOrder.h"

namespace lumeno {

bool ByteReader::Has(std::size_t offset, std::size_t count) {
    // Subtracting avoids the overflow that offset + count could have. With 10 bytes, offset 8 and
    // count 4, 4 > 2 fails.
    if (offset > bytes_.size() || count > bytes_.size() - offset) {
        ok_ = false;
        return false;
    }
    return true;
}

std::uint32_t ByteReader::U32(std::size_t offset) {
    return Has(offset, 4) ? ReadBE32(bytes_.data(), offset) : 0;
}

std::uint16_t ByteReader::U16(std::size_t offset) {
    return Has(offset, 2) ? ReadBE16(bytes_.data(), offset) : 0;
}

std::span<const std::uint8_t> ByteReader::Bytes(std::size_t offset, std::size_t count) {
    if (!Has(offset, count)) {
        return {};
    }
    return bytes_.subspan(offset, count);
}

std::string ByteReader::Text(std::size_t offset, std::size_t fieldSize, bool* terminated) {
    if (terminated != nullptr) {
        *terminated = false;
    }
    // A field that did not arrive gives an empty text; an unterminated one leaves Ok() true, so
    // callers must test terminated too.
    auto field = Bytes(offset, fieldSize);
    std::string text;
    for (std::uint8_t byte : field) {
        if (byte == 0) {
            if (terminated != nullptr) {
                *terminated = true;
            }
            return text;
        }
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

}  // namespace lumeno
