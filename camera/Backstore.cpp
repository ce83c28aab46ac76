/*
 * Converts an RGB image to a byte record with a 16-byte header, and back. Encode writes what it is
 * given without checking it, while Decode tests the header, the sides and the exact length before
 * it copies a pixel. Neither keeps any state between calls.
 */
#include "camera/Backstore.h"

#include "camera/ByteOrder.h"

#include <cstring>

namespace lumeno {

namespace {

constexpr std::uint16_t kVersion = 1;
constexpr std::uint16_t kFormatRgb8 = 1;
// Anything larger cannot come from this camera's sensor or store.
constexpr std::uint32_t kMaxSide = 8192;

}  // namespace

std::vector<std::uint8_t> Backstore::Encode(const RgbImage& image) {
    std::vector<std::uint8_t> bytes(kHeaderSize + image.pixels.size());
    WriteBE32(bytes.data(), 0, FourCc("bkst"));
    WriteBE16(bytes.data(), 4, kVersion);
    WriteBE16(bytes.data(), 6, kFormatRgb8);
    WriteBE32(bytes.data(), 8, image.width);
    WriteBE32(bytes.data(), 12, image.height);
    // memcpy must not get a null pointer even for zero bytes, and an empty vector's data() may be
    // null.
    if (!image.pixels.empty()) {
        std::memcpy(bytes.data() + kHeaderSize, image.pixels.data(), image.pixels.size());
    }
    return bytes;
}

bool Backstore::LooksLikeBackstore(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kHeaderSize && ReadBE32(bytes.data(), 0) == FourCc("bkst");
}

std::optional<RgbImage> Backstore::Decode(std::span<const std::uint8_t> bytes) {
    if (!LooksLikeBackstore(bytes) || ReadBE16(bytes.data(), 4) != kVersion ||
        ReadBE16(bytes.data(), 6) != kFormatRgb8) {
        return std::nullopt;
    }
    std::uint32_t width = ReadBE32(bytes.data(), 8);
    std::uint32_t height = ReadBE32(bytes.data(), 12);
    // LooksLikeBackstore has already ensured 16 bytes, so the subtraction cannot wrap. A 2 x 2
    // picture needs 2 * 2 * 3 = 12 pixel bytes, 28 in all.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        bytes.size() - kHeaderSize != std::size_t{width} * height * 3) {
        return std::nullopt;
    }
    RgbImage image(width, height);
    std::memcpy(image.pixels.data(), bytes.data() + kHeaderSize, image.pixels.size());
    return image;
}

}  // namespace lumeno
