#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lumeno {

// The protocol's named value: product information, feature values and file
// tags all travel in this 40-byte entry.
//
//   0 tag (u32)   4 kind (u32)   8 value area, 32 bytes
//
// Kind 8 holds a text in the whole area, kind 7 sixteen opaque bytes, every
// other kind a big-endian integer in the first four bytes.
class TaggedValue {
  public:
    static constexpr std::size_t kWireSize = 40;
    static constexpr std::uint32_t kKindInteger = 1;
    static constexpr std::uint32_t kKindBytes = 7;
    static constexpr std::uint32_t kKindText = 8;

    TaggedValue() = default;

    static TaggedValue Integer(std::uint32_t tag, std::uint32_t value);
    static TaggedValue Text(std::uint32_t tag, std::string_view text);
    static TaggedValue Bytes(std::uint32_t tag, std::span<const std::uint8_t> sixteen);
    // A value of the given kind taken from the wire form of its value (ValueSize bytes).
    static TaggedValue FromWireValue(std::uint32_t tag, std::uint32_t kind,
                                     std::span<const std::uint8_t> value);

    std::uint32_t Tag() const { return tag_; }
    std::uint32_t Kind() const { return kind_; }
    void SetTag(std::uint32_t tag) { tag_ = tag; }

    // The bytes the value takes in a request that carries no kind: 16, 32 or 4.
    static std::size_t ValueSizeOfKind(std::uint32_t kind);
    std::size_t ValueSize() const { return ValueSizeOfKind(kind_); }

    std::uint32_t IntegerValue() const;
    std::string TextValue() const;
    std::span<const std::uint8_t> ValueBytes() const { return {area_.data(), ValueSize()}; }
    const std::array<std::uint8_t, 32>& Area() const { return area_; }

    // Writes the 40-byte entry at offset; buffer must hold offset + 40 bytes.
    void WriteEntry(std::uint8_t* buffer, std::size_t offset) const;

    bool operator==(const TaggedValue&) const = default;

  private:
    std::uint32_t tag_ = 0;
    std::uint32_t kind_ = kKindInteger;
    std::array<std::uint8_t, 32> area_{};
};

}  // namespace lumeno
