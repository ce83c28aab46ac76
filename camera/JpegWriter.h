#pragma once

#include "camera/CameraDateTime.h"
#include "camera/RgbImage.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace lumeno {

// The camera's own baseline JPEG encoder, for every picture the camera generates (the
// sample store and captures). It needs no library, so the kernel-mode driver has it too,
// and it computes in integers only, so a picture is the same bytes on every build.
// Output: JFIF, 4:4:4 YCbCr, the standard quantisation tables scaled to the quality as
// libjpeg scales them, the standard Huffman tables.
class JpegWriter {
  public:
    // quality 1..100 (clamped). When taken is given, an Exif block with DateTime and
    // DateTimeOriginal travels in the file, as a camera writes it. Empty for an image that
    // is not whole or has no pixels.
    static std::vector<std::uint8_t> Encode(const RgbImage& image, int quality,
                                            std::optional<CameraDateTime> taken = std::nullopt);
};

}  // namespace lumeno
