// The fuzz input read front to back. Every read is defined when the input is exhausted (zeros,
// empty spans), so a target never needs to check the remaining size before asking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace tesselo::fuzz {

class FuzzInput {
  public:
    FuzzInput(const std::uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return offset_ >= size_; }
    std::uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
    std::uint16_t Word16() { return static_cast<std::uint16_t>((Byte() << 8) | Byte()); }
    std::uint32_t Word32() {
        const std::uint32_t high = Word16();
        return (high << 16) | Word16();
    }
    bool Bool() { return (Byte() & 1) != 0; }
    // Up to count bytes: fewer when the input runs out.
    std::vector<std::uint8_t> Bytes(size_t count) {
        const size_t available = offset_ < size_ ? size_ - offset_ : 0;
        const size_t taken = count < available ? count : available;
        std::vector<std::uint8_t> bytes(data_ + offset_, data_ + offset_ + taken);
        offset_ += taken;
        return bytes;
    }
    // Exactly count bytes, zero-filled past the end of the input.
    std::vector<std::uint8_t> Record(size_t count) {
        std::vector<std::uint8_t> bytes = Bytes(count);
        bytes.resize(count, 0);
        return bytes;
    }

  private:
    const std::uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

// A property the target checks: when it does not hold, the run ends as a crash that libFuzzer
// keeps, with what failed on stderr.
inline void Require(bool condition, const char* target, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "%s: %s\n", target, what);
        std::abort();
    }
}

}  // namespace tesselo::fuzz
