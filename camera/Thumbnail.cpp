/*
 * Turns RGB pictures into YCbCr 4:2:2 bytes in integer arithmetic. FromImage resamples and hands
 * over to EncodeGroups, which gives four bytes for each pair of pixels, with the pair's colour
 * averaged.
 */
#include "camera/Thumbnail.h"

#include <algorithm>

namespace lumeno {

namespace {

std::uint8_t Clamp(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// 16.16 fixed point, rounded to nearest.
int Luma(const std::uint8_t* p) {
    return (19595 * p[0] + 38470 * p[1] + 7471 * p[2] + 32768) >> 16;
}

int BlueDifference(const std::uint8_t* p) {
    // The factors add up to zero, so a grey gives exactly 128. Pure blue gives 128 + 128 = 256,
    // which is why the average is clamped later.
    return ((-11058 * p[0] - 21710 * p[1] + 32768 * p[2] + 32768) >> 16) + 128;
}

int RedDifference(const std::uint8_t* p) {
    return ((32768 * p[0] - 27440 * p[1] - 5328 * p[2] + 32768) >> 16) + 128;
}

}  // namespace

std::vector<std::uint8_t> Thumbnail::FromImage(const RgbImage& image) {
    return EncodeGroups(image.Resized(kWidth, kHeight));
}

std::vector<std::uint8_t> Thumbnail::EncodeGroups(const RgbImage& image) {
    std::vector<std::uint8_t> groups;
    if (!image.IsWhole() || image.width == 0) {
        return groups;
    }
    std::uint32_t groupsPerRow = (image.width + 1) / 2;
    groups.reserve(std::size_t{groupsPerRow} * 4 * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t g = 0; g < groupsPerRow; ++g) {
            const std::uint8_t* first = image.At(2 * g, y);
            // With width 5, group 2 starts at pixel 4 and min(5, 4) takes pixel 4 again.
            const std::uint8_t* second = image.At(std::min(2 * g + 1, image.width - 1), y);
            int cb = (BlueDifference(first) + BlueDifference(second) + 1) / 2;
            int cr = (RedDifference(first) + RedDifference(second) + 1) / 2;
            groups.push_back(Clamp(cb));
            groups.push_back(Clamp(Luma(first)));
            groups.push_back(Clamp(cr));
            groups.push_back(Clamp(Luma(second)));
        }
    }
    return groups;
}

}  // namespace lumeno
