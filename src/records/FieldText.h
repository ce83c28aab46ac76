// Texts in fixed fields end at their first NUL or at the end of the field, whichever comes
// first: a field that the camera filled to its last byte has no NUL.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tesselo::records {

inline std::string_view FieldText(const char* field, std::size_t size) {
    const void* nul = std::memchr(field, 0, size);
    return std::string_view(field, nul != nullptr ? static_cast<const char*>(nul) - field : size);
}

// Copies text into a field of `size` bytes, NUL-padded; the text is cut at the field's end.
inline void CopyToField(char* field, std::size_t size, std::string_view text) {
    std::size_t count = text.size() < size ? text.size() : size;
    if (count > 0) {
        std::memcpy(field, text.data(), count);
    }
    std::memset(field + count, 0, size - count);
}

}  // namespace tesselo::records
