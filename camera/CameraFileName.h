#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumeno {

// The protocol's 52-byte name of a file or folder.
//
//   0 drive (s32)   4 path, 32 bytes, NUL-terminated   36 name, 16 bytes, NUL-terminated
//
// A path is empty for a drive's root, otherwise folders each ending in "/".
// A name is 8.3: a base of 1 to 8 characters, optionally "." and 0 to 3 more.
struct CameraFileName {
    static constexpr std::size_t kWireSize = 52;
    static constexpr std::size_t kPathField = 32;
    static constexpr std::size_t kNameField = 16;
    static constexpr std::size_t kMaxPath = 31;

    std::int32_t drive = 0;
    std::string path;
    std::string name;

    // Reads the record as it lies at bytes[0..52). Refuses (nullopt) a record
    // whose texts are not NUL-terminated inside their fields; the texts are not
    // otherwise checked, so that callers can answer "not found" for names
    // that merely do not exist.
    static std::optional<CameraFileName> FromWire(std::span<const std::uint8_t> bytes);
    void WriteWire(std::uint8_t* buffer, std::size_t offset) const;

    auto operator<=>(const CameraFileName&) const = default;
};

// Name rules of the store, shared by every command that creates something.
bool IsValidFileName(std::string_view name);
// Empty, or one or more valid names each followed by "/", at most 31 characters.
bool IsValidFolderPath(std::string_view path);
// The folder that holds path ("DCIM/100LUMNO/" -> "DCIM/"; "DCIM/" -> "").
std::string ParentPath(std::string_view path);
// The last folder name of a non-empty path ("DCIM/100LUMNO/" -> "100LUMNO").
std::string LastFolderName(std::string_view path);

}  // namespace lumeno
