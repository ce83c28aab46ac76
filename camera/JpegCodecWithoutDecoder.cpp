// JpegCodec for the build without libjpeg (the kernel-mode driver): the pictures the camera
// generates are written by JpegWriter, and nothing is decoded, so an uploaded JPEG is kept
// with the tags of a plain file.
#include "camera/JpegCodec.h"

namespace lumeno {

bool JpegCodec::LooksLikeJpeg(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

std::optional<RgbImage> JpegCodec::Decode(std::span<const std::uint8_t>) {
    return std::nullopt;
}

bool JpegCodec::ReadSize(std::span<const std::uint8_t>, std::uint32_t*, std::uint32_t*) {
    return false;
}

}  // namespace lumeno
