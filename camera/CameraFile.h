#pragma once

#include "camera/CameraFileName.h"
#include "camera/TaggedValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumeno {

// What the camera keeps for one file. The thumbnail is kept in its wire form
// (80 x 60 YCbCr 4:2:2 groups) and the screennail as a backstore picture, so
// that a download sends them exactly as stored.
struct CameraFile {
    enum class SystemKind { kNone, kApplication, kScript };

    CameraFileName name;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> thumbnail;
    std::vector<std::uint8_t> screennail;
    std::uint32_t screennailWidth = 0;
    std::uint32_t screennailHeight = 0;
    std::vector<std::uint8_t> audio;
    std::vector<TaggedValue> tags;
    bool isNew = false;
    // Applications and scripts in the system folder carry a name of their own.
    SystemKind systemKind = SystemKind::kNone;
    std::string displayName;

    const TaggedValue* FindTag(std::uint32_t tag) const;
    void SetTag(const TaggedValue& value);
};

}  // namespace lumeno
