#pragma once

#include "camera/RgbImage.h"

#include <cstdint>
#include <vector>

namespace lumeno {

// What the sensor of the virtual camera sees: a colour test chart that
// differs from shot to shot, so that every captured file is distinct and
// its thumbnail is not flat.
class PictureGenerator {
  public:
    static RgbImage Chart(std::uint32_t width, std::uint32_t height, std::uint32_t shot);
    // A short mono tone as a RIFF/WAVE file (8 kHz, 8-bit), for audio notes.
    static std::vector<std::uint8_t> Tone(std::uint32_t samples, std::uint32_t pitch);
};

}  // namespace lumeno
