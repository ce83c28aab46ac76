// The bitmap of a thumbnail, byte for byte against the conversion written the plain way: one
// pixel at a time, each channel from its own 16.16 products, clamped. Every pair of Cb and Cr
// is met, with lumas from 0 to 255, and widths that leave every possible tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "files/ThumbnailBitmap.h"
#include "records/GlobalBlock.h"

namespace {

using Bytes = std::vector<BYTE>;

BYTE ReferenceClamp(int value) {
    return static_cast<BYTE>(std::clamp(value, 0, 255));
}

// The whole block: header, then the rows bottom-up, padded with zeros.
Bytes ReferenceBitmap(const Bytes& image, std::uint32_t width, std::uint32_t height) {
    const std::size_t stride = (3 * std::size_t{width} + 3) / 4 * 4;
    const std::size_t sourceStride = (std::size_t{width} + 1) / 2 * 4;
    Bytes bitmap(40 + stride * height, 0);
    const std::uint32_t header[] = {40, width, height};
    for (std::size_t field = 0; field < 3; ++field) {
        for (std::size_t i = 0; i < 4; ++i) {
            bitmap[field * 4 + i] = static_cast<BYTE>(header[field] >> (8 * i));
        }
    }
    bitmap[12] = 1;
    bitmap[14] = 24;
    for (std::size_t row = 0; row < height; ++row) {
        for (std::size_t x = 0; x < width; ++x) {
            const BYTE* group = image.data() + row * sourceStride + x / 2 * 4;
            const int y = x % 2 == 0 ? group[1] : group[3];
            const int cb = group[0] - 128;
            const int cr = group[2] - 128;
            BYTE* bgr = bitmap.data() + 40 + (height - 1 - row) * stride + x * 3;
            bgr[0] = ReferenceClamp((65536 * y + 116129 * cb) >> 16);
            bgr[1] = ReferenceClamp((65536 * y - 22553 * cb - 46801 * cr) >> 16);
            bgr[2] = ReferenceClamp((65536 * y + 91881 * cr) >> 16);
        }
    }
    return bitmap;
}

Bytes Built(const Bytes& image, LONG width, LONG height) {
    tesselo::records::GlobalBlock block;
    EXPECT_EQ(
        0, tesselo::files::BuildThumbnailBitmap(image.data(), image.size(), width, height, &block));
    EXPECT_TRUE(block.Adopt(block.Release()));
    return Bytes(block.Bytes(), block.Bytes() + block.Size());
}

// Group i has Cb = i mod 256 and Cr = (i div 256) mod 256; the lumas follow `luma`.
template <typename Luma>
Bytes Groups(std::size_t count, Luma luma) {
    Bytes image(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        image[4 * i] = static_cast<BYTE>(i);
        image[4 * i + 1] = luma(2 * i);
        image[4 * i + 2] = static_cast<BYTE>(i >> 8);
        image[4 * i + 3] = luma(2 * i + 1);
    }
    return image;
}

TEST(ThumbnailBitmapTest, EveryChromaPairWithLumasAcrossTheRange) {
    const auto sweep = [](std::size_t pixel) { return static_cast<BYTE>(pixel * 7 + pixel / 512); };
    const auto scattered = [](std::size_t pixel) {
        return static_cast<BYTE>((pixel * 2654435761u) >> 13);
    };
    // 512 pixels a row (256 groups, each row every Cb once) go in runs of sixteen pixels
    // wherever there is a vector form; 15 (8 groups, the last with one pixel) a group at a
    // time everywhere.
    for (const Bytes& image : {Groups(65536, sweep), Groups(65536, scattered)}) {
        EXPECT_EQ(ReferenceBitmap(image, 512, 256), Built(image, 512, 256));
        EXPECT_EQ(ReferenceBitmap(image, 15, 8192), Built(image, 15, 8192));
    }
}

TEST(ThumbnailBitmapTest, EveryWidthUpToThreeVectorRunsAndTheirTails) {
    for (std::uint32_t width = 1; width <= 50; ++width) {
        for (std::uint32_t height : {1u, 3u}) {
            const Bytes image = Groups((width + 1) / 2 * height, [width](std::size_t pixel) {
                return static_cast<BYTE>(pixel * 37 + width * 11);
            });
            EXPECT_EQ(ReferenceBitmap(image, width, height),
                      Built(image, static_cast<LONG>(width), static_cast<LONG>(height)))
                << width << " x " << height;
        }
    }
}

}  // namespace
