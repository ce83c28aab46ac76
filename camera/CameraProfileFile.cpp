// Profiles read from host files: POSIX builds only (the kernel-mode driver has no files).
#include "camera/BoundedFile.h"
#include "camera/CameraProfile.h"

namespace lumeno {

std::optional<CameraProfile> CameraProfile::LoadFile(const std::string& path, std::string* error) {
    const auto bytes = ReadBoundedFile(path, kMaxFileSize, error);
    if (!bytes) {
        return std::nullopt;
    }
    return Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                 error);
}

}  // namespace lumeno
