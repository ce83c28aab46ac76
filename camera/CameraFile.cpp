/*
 * Keeps a file's tags as a list searched from the front, with at most one entry added per tag by
 * SetTag.
 */
#include "camera/CameraFile.h"

namespace lumeno {

const TaggedValue* CameraFile::FindTag(std::uint32_t tag) const {
    for (const auto& entry : tags) {
        if (entry.Tag() == tag) {
            return &entry;
        }
    }
    // A pointer returned above may dangle once SetTag appends.
    return nullptr;
}

void CameraFile::SetTag(const TaggedValue& value) {
    for (auto& entry : tags) {
        if (entry.Tag() == value.Tag()) {
            entry = value;
            return;
        }
    }
    tags.push_back(value);
}

}  // namespace lumeno
