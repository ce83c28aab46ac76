#include "files/ThumbnailBitmap.h"

#include <algorithm>
#include <cstdint>

#include "protocol/StatusCodes.h"

namespace tesselo::files {
namespace {

constexpr size_t kGroupSize = 4;  // Cb, Y0, Cr, Y1: two pixels sharing their chroma
constexpr size_t kBytesPerPixel = 3;
constexpr WORD kPlanes = 1;
constexpr WORD kBitsPerPixel = 24;

void WriteLE16(BYTE* bytes, size_t offset, WORD value) {
    bytes[offset] = static_cast<BYTE>(value);
    bytes[offset + 1] = static_cast<BYTE>(value >> 8);
}

void WriteLE32(BYTE* bytes, size_t offset, std::uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<BYTE>(value >> (8 * i));
    }
}

BYTE Clamp(int value) {
    return static_cast<BYTE>(std::clamp(value, 0, 255));
}

// One pixel's blue, green and red from its luma and the group's chroma, in 16.16 fixed
// point with the JFIF (BT.601 full-range) factors, each clamped to 0..255.
void PixelFromYCbCr(int y, int cb, int cr, BYTE* bgr) {
    // C++20 shifts negative values arithmetically: rounding towards minus infinity.
    bgr[0] = Clamp((65536 * y + 116129 * (cb - 128)) >> 16);
    bgr[1] = Clamp((65536 * y - 22553 * (cb - 128) - 46801 * (cr - 128)) >> 16);
    bgr[2] = Clamp((65536 * y + 91881 * (cr - 128)) >> 16);
}

}  // namespace

LONG BuildThumbnailBitmap(const BYTE* image, size_t imageSize, LONG width, LONG height,
                          records::GlobalBlock* bitmap) {
    if (width < 0 || height < 0) {
        return protocol::kStatusUnexpectedReply;
    }
    if (width == 0 || height == 0) {
        width = kDefaultThumbnailWidth;
        height = kDefaultThumbnailHeight;
    }
    const std::uint64_t w = static_cast<std::uint64_t>(width);
    const std::uint64_t h = static_cast<std::uint64_t>(height);
    const std::uint64_t sourceStride = (w + 1) / 2 * kGroupSize;
    if (sourceStride * h > imageSize) {
        return protocol::kStatusUnexpectedReply;
    }
    // The image lies within one reply, which bounds W and H far below any overflow here.
    const std::uint64_t stride = (kBytesPerPixel * w + 3) / 4 * 4;
    const std::uint64_t size = stride * h + kBitmapInfoHeaderSize;
    if (!bitmap->Allocate(static_cast<SIZE_T>(size))) {
        return protocol::kStatusOutOfMemory;
    }
    BYTE* bytes = bitmap->Bytes();
    WriteLE32(bytes, 0, kBitmapInfoHeaderSize);
    WriteLE32(bytes, 4, static_cast<std::uint32_t>(width));
    WriteLE32(bytes, 8, static_cast<std::uint32_t>(height));
    WriteLE16(bytes, 12, kPlanes);
    WriteLE16(bytes, 14, kBitsPerPixel);
    // Compression, image size, resolutions and colour counts stay 0 from the zero fill.

    for (std::uint64_t row = 0; row < h; ++row) {
        const BYTE* source = image + row * sourceStride;
        BYTE* destination = bytes + kBitmapInfoHeaderSize + (h - 1 - row) * stride;
        for (std::uint64_t x = 0; x < w; ++x) {
            const BYTE* group = source + x / 2 * kGroupSize;
            const int luma = (x % 2 == 0) ? group[1] : group[3];
            PixelFromYCbCr(luma, group[0], group[2], destination + x * kBytesPerPixel);
        }
    }
    bitmap->Unlock();
    return protocol::kStatusOk;
}

}  // namespace tesselo::files
