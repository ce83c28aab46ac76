/*
 * Resizes a picture by averaging, for each output pixel, the block of source pixels that it
 * covers.
 */
#include "camera/RgbImage.h"

#include <algorithm>

namespace lumeno {

RgbImage RgbImage::Resized(std::uint32_t newWidth, std::uint32_t newHeight) const {
    RgbImage result(newWidth, newHeight);
    // An empty or incomplete source gives a black picture of the requested size, because no pixel
    // of it can be read by At.
    if (width == 0 || height == 0 || !IsWhole()) {
        return result;
    }
    for (std::uint32_t y = 0; y < newHeight; ++y) {
        std::uint32_t top = static_cast<std::uint32_t>(std::uint64_t{y} * height / newHeight);
        // Going from 240 rows to 100, output row 1 averages rows 2 and 3. When enlarging, the
        // range could come out empty, so at least one row is taken, which also keeps count above
        // zero.
        std::uint32_t bottom = std::max(
            top + 1, static_cast<std::uint32_t>(std::uint64_t{y + 1} * height / newHeight));
        for (std::uint32_t x = 0; x < newWidth; ++x) {
            std::uint32_t left = static_cast<std::uint32_t>(std::uint64_t{x} * width / newWidth);
            std::uint32_t right = std::max(
                left + 1, static_cast<std::uint32_t>(std::uint64_t{x + 1} * width / newWidth));
            std::uint64_t sum[3] = {0, 0, 0};
            for (std::uint32_t sy = top; sy < bottom; ++sy) {
                for (std::uint32_t sx = left; sx < right; ++sx) {
                    const std::uint8_t* pixel = At(sx, sy);
                    sum[0] += pixel[0];
                    sum[1] += pixel[1];
                    sum[2] += pixel[2];
                }
            }
            std::uint64_t count = std::uint64_t{bottom - top} * (right - left);
            std::uint8_t* out = result.At(x, y);
            for (int c = 0; c < 3; ++c) {
                // Adding half the count rounds to nearest: a sum of 5 over 2 pixels gives 3.
                out[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
            }
        }
    }
    return result;
}

}  // namespace lumeno
