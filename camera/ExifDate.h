#pragma once

#include "camera/CameraDateTime.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumeno {

// The date a JPEG carries in its Exif block: DateTimeOriginal when present,
// else DateTime. Every offset in the block is checked against its size; a
// malformed block simply has no date.
class ExifDate {
  public:
    // Scans the markers of a JPEG file for APP1 "Exif".
    static std::optional<CameraDateTime> FromJpeg(std::span<const std::uint8_t> jpeg);
    // The TIFF-structured payload that follows "Exif\0\0".
    static std::optional<CameraDateTime> FromTiff(std::span<const std::uint8_t> tiff);
    // A big-endian TIFF payload with IFD0 holding DateTime and an Exif IFD
    // holding DateTimeOriginal, both "YYYY:MM:DD HH:MM:SS".
    static std::vector<std::uint8_t> BuildTiff(const CameraDateTime& when);
};

}  // namespace lumeno
