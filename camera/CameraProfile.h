#pragma once

#include "camera/CameraFile.h"
#include "camera/Feature.h"
#include "camera/TaggedValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno {

// What makes one camera model: its product information, its answer to the
// identification exchange, its features and a few fixed properties. Written
// as text (format in camera/README.md) so a test or a daemon can describe
// another model without code.
struct CameraProfile {
    struct SystemFile {
        std::string fileName;
        CameraFile::SystemKind kind = CameraFile::SystemKind::kApplication;
        std::string displayName;
    };

    std::vector<TaggedValue> productInfo;
    std::uint32_t identificationWord = 1;
    std::string identificationText;
    std::vector<Feature> features;
    std::vector<SystemFile> systemFiles;
    std::uint32_t pramSize = 256;
    std::uint64_t capacity = 16 * 1024 * 1024;
    bool externalPower = true;
    std::string captureFolder = "DCIM/100LUMNO/";
    std::string capturePrefix = "LUMN";

    // A profile file is a few kilobytes; LoadFile refuses one beyond this, or one that is
    // not a regular file.
    static constexpr std::size_t kMaxFileSize = 1024 * 1024;

    // nullopt with a message naming the line when the text is not a profile, or describes
    // no feature.
    static std::optional<CameraProfile> Parse(std::string_view text, std::string* error);
    // POSIX builds only.
    static std::optional<CameraProfile> LoadFile(const std::string& path, std::string* error);
    // The built-in model, parsed from DefaultProfileText().
    static const CameraProfile& Default();
    static std::string_view DefaultProfileText();

    const Feature* FindFeature(std::uint32_t code) const;
};

}  // namespace lumeno
