#pragma once

#include "camera/RgbImage.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumeno {

// Decoding JPEGs through libjpeg-turbo, for the pictures a store folder or an upload brings
// (the camera's own pictures are written by JpegWriter). A broken or truncated JPEG yields
// nullopt, never an exit: libjpeg's default error handler would end the process.
// The kernel-mode driver's build has no libjpeg: there Decode and ReadSize always fail
// (JpegCodecWithoutDecoder.cpp), so an uploaded JPEG is kept as a plain file.
class JpegCodec {
  public:
    static std::optional<RgbImage> Decode(std::span<const std::uint8_t> jpeg);
    // Only the header: width and height without decoding the picture.
    static bool ReadSize(std::span<const std::uint8_t> jpeg, std::uint32_t* width,
                         std::uint32_t* height);
    static bool LooksLikeJpeg(std::span<const std::uint8_t> bytes);
};

}  // namespace lumeno
