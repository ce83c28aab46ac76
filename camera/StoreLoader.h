#pragma once

#include "camera/FileStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumeno {

// A store made from a folder of the host: its subfolders become camera
// folders and its files camera files on one drive. A JPEG becomes a picture
// whose thumbnail, screennail, width, height and date come from the image
// (the date from its Exif block, else from the file's modification time); a
// .WAV beside a picture of the same base name becomes that picture's audio.
// Names that are not 8.3, paths longer than 31 characters and files larger
// than kMaxFileSize are left out and named in skipped.
class StoreLoader {
  public:
    static constexpr std::uintmax_t kMaxFileSize = 8 * 1024 * 1024;

    // nullopt when the folder cannot be read.
    static std::optional<FileStore> LoadFolder(const std::string& folder, std::int32_t drive = 1,
                                               std::vector<std::string>* skipped = nullptr);
};

}  // namespace lumeno
