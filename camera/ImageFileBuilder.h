#pragma once

#include "camera/CameraDateTime.h"
#include "camera/CameraFile.h"
#include "camera/RgbImage.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumeno {

// Turns stored bytes into a camera file with everything the camera derives
// from them: thumbnail, screennail and the standard tags. The same rules
// serve captured pictures, store folders, the sample store and uploads, so a
// file looks the same however it got into the camera.
class ImageFileBuilder {
  public:
    static constexpr std::uint32_t kScreennailWidth = 160;
    static constexpr std::uint32_t kScreennailHeight = 120;

    // A picture whose pixels are known (captured or decoded); compression is
    // the 'imcn' code ('JPEG' or 'bkst').
    static CameraFile FromPicture(const CameraFileName& name, std::vector<std::uint8_t> data,
                                  const RgbImage& picture, std::uint32_t compression,
                                  const CameraDateTime& when);
    // Any bytes: a JPEG or a backstore picture gets the picture treatment,
    // anything else the tags of a plain file (no thumbnail, size 0 x 0).
    // A JPEG's own Exif date wins over when.
    static CameraFile FromBytes(const CameraFileName& name, std::vector<std::uint8_t> data,
                                const CameraDateTime& when);
    // Attaches an audio annotation and sets 'sdss' accordingly.
    static void AttachAudio(CameraFile& file, std::vector<std::uint8_t> audio);
    // The tags every file carries; picture fields 0 for plain files.
    static void SetStandardTags(CameraFile& file, std::uint32_t compression, std::uint32_t width,
                                std::uint32_t height, bool colour, const CameraDateTime& when);
};

}  // namespace lumeno
