/*
 * Converts file names to and from their 52-byte record and checks or splits names and folder
 * paths. FromWire and WriteWire do not apply the naming rules; callers use the validators for
 * that. IsValidFolderPath applies IsValidFileName to each folder in turn.
 */
#include "camera/CameraFileName.h"

#include "camera/ByteOrder.h"
#include "camera/ByteReader.h"

#include <algorithm>
#include <cstring>

namespace lumeno {

std::optional<CameraFileName> CameraFileName::FromWire(std::span<const std::uint8_t> bytes) {
    ByteReader reader(bytes);
    CameraFileName record;
    record.drive = static_cast<std::int32_t>(reader.U32(0));
    bool pathEnds = false;
    bool nameEnds = false;
    record.path = reader.Text(4, kPathField, &pathEnds);
    record.name = reader.Text(36, kNameField, &nameEnds);
    // One test covers all three reads: a record shorter than 52 bytes clears Ok(), and a field
    // without a NUL clears its flag.
    if (!reader.Ok() || !pathEnds || !nameEnds) {
        return std::nullopt;
    }
    return record;
}

void CameraFileName::WriteWire(std::uint8_t* buffer, std::size_t offset) const {
    std::memset(buffer + offset, 0, kWireSize);
    WriteBE32(buffer, offset, static_cast<std::uint32_t>(drive));
    // Copying at most 31 bytes, and 15 for the name, leaves a zero from the memset as terminator;
    // longer texts are cut.
    std::memcpy(buffer + offset + 4, path.data(), std::min(path.size(), kPathField - 1));
    std::memcpy(buffer + offset + 36, name.data(), std::min(name.size(), kNameField - 1));
}

bool IsValidFileName(std::string_view name) {
    if (name.empty() || name.size() > 12) {
        return false;
    }
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '/' || c == ':' || c == '\\' || c == '*' || c == '?') {
            return false;
        }
    }
    auto dot = name.find('.');
    if (dot == std::string_view::npos) {
        return name.size() <= 8;
    }
    if (name.find('.', dot + 1) != std::string_view::npos) {
        return false;
    }
    // The part before the dot cannot be empty but the part after can: "README." passes, ".TXT"
    // does not.
    return dot >= 1 && dot <= 8 && name.size() - dot - 1 <= 3;
}

bool IsValidFolderPath(std::string_view path) {
    if (path.empty()) {
        return true;
    }
    if (path.size() > CameraFileName::kMaxPath || path.back() != '/') {
        return false;
    }
    std::size_t start = 0;
    while (start < path.size()) {
        // The path is known to end in "/", so find always succeeds here. "DCIM//" yields an empty
        // second name and is refused.
        auto slash = path.find('/', start);
        if (!IsValidFileName(path.substr(start, slash - start))) {
            return false;
        }
        start = slash + 1;
    }
    return true;
}

std::string ParentPath(std::string_view path) {
    if (path.size() < 2) {
        return {};
    }
    // Starting two from the end skips the closing slash; the size check above keeps the
    // subtraction from wrapping.
    auto slash = path.rfind('/', path.size() - 2);
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string LastFolderName(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    // Drops the last character unseen, so the path must end in "/".
    std::string_view trimmed = path.substr(0, path.size() - 1);
    auto slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

}  // namespace lumeno
