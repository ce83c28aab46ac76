#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumeno {

// A picture in memory: rows from the top, 3 bytes per pixel in the order red,
// green, blue, no padding.
struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    RgbImage() = default;
    RgbImage(std::uint32_t w, std::uint32_t h)
        : width(w), height(h), pixels(std::size_t{w} * h * 3, 0) {}

    bool IsWhole() const { return pixels.size() == std::size_t{width} * height * 3; }
    std::uint8_t* At(std::uint32_t x, std::uint32_t y) {
        return &pixels[(std::size_t{y} * width + x) * 3];
    }
    const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const {
        return &pixels[(std::size_t{y} * width + x) * 3];
    }

    // Area-averaged resampling to exactly the given size; thumbnails and
    // screennails have fixed sizes whatever the picture's proportions.
    RgbImage Resized(std::uint32_t newWidth, std::uint32_t newHeight) const;
};

}  // namespace lumeno
