#pragma once

#include "camera/RgbImage.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumeno {

// The camera's raw picture format ('bkst'), in which it keeps screennails and
// some files. All numbers big-endian:
//
//   0  magic "bkst" (62 6B 73 74)
//   4  version (u16) = 1
//   6  pixel format (u16) = 1: 8-bit red, green, blue
//   8  width (u32)
//  12  height (u32)
//  16  height rows from the top, each width x 3 bytes, no padding
class Backstore {
  public:
    static constexpr std::size_t kHeaderSize = 16;

    static std::vector<std::uint8_t> Encode(const RgbImage& image);
    // Refuses anything that is not a whole backstore picture of exactly its size.
    static std::optional<RgbImage> Decode(std::span<const std::uint8_t> bytes);
    static bool LooksLikeBackstore(std::span<const std::uint8_t> bytes);
};

}  // namespace lumeno
