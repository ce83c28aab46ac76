#pragma once

#include "camera/CameraDateTime.h"
#include "camera/RgbImage.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumeno {

// JPEG through libjpeg-turbo, for the pictures the camera takes and the ones
// a store folder brings. A broken or truncated JPEG yields nullopt, never an
// exit: libjpeg's default error handler would end the process.
class JpegCodec {
  public:
    // quality 1..100. When taken is given, an Exif block with DateTime and
    // DateTimeOriginal travels in the file, as a camera writes it.
    static std::vector<std::uint8_t> Encode(const RgbImage& image, int quality,
                                            std::optional<CameraDateTime> taken = std::nullopt);
    static std::optional<RgbImage> Decode(std::span<const std::uint8_t> jpeg);
    // Only the header: width and height without decoding the picture.
    static bool ReadSize(std::span<const std::uint8_t> jpeg, std::uint32_t* width,
                         std::uint32_t* height);
    static bool LooksLikeJpeg(std::span<const std::uint8_t> bytes);
};

}  // namespace lumeno
