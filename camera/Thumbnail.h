#pragma once

#include "camera/RgbImage.h"

#include <cstdint>
#include <vector>

namespace lumeno {

// The camera's thumbnail: 80 x 60 pixels sent as YCbCr 4:2:2, rows from the
// top, each row ceil(width / 2) groups of Cb, Y0, Cr, Y1 where the two pixels
// of a group share Cb and Cr. Full-range JFIF (BT.601) factors.
class Thumbnail {
  public:
    static constexpr std::uint32_t kWidth = 80;
    static constexpr std::uint32_t kHeight = 60;
    static constexpr std::size_t kBytes = kWidth / 2 * 4 * kHeight;  // 9,600

    // Any picture: it is resampled to 80 x 60 first.
    static std::vector<std::uint8_t> FromImage(const RgbImage& image);
    // The groups of an image of any width (an odd width repeats its last pixel).
    static std::vector<std::uint8_t> EncodeGroups(const RgbImage& image);
};

}  // namespace lumeno
