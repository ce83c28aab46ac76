#include "records/FileNames.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "protocol/ByteOrder.h"
#include "protocol/StatusCodes.h"
#include "records/FieldText.h"

namespace tesselo::records {
namespace {

constexpr size_t kMaxNameLength = 12;
constexpr size_t kMaxBaseLength = 8;
constexpr size_t kMaxExtensionLength = 3;
constexpr size_t kMaxPathLength = 31;

// The drive number before the colon, read as atoi reads it, saturating where atoi's result
// would be undefined.
LONG ParseDriveNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 0x80000000LL) {
            value = 0x80000000LL;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > 0x7FFFFFFFLL) {
        value = 0x7FFFFFFFLL;
    }
    return static_cast<LONG>(value);
}

bool IsValidName(std::string_view name) {
    if (name.size() > kMaxNameLength) {
        return false;
    }
    if (name.empty()) {
        return true;
    }
    size_t dot = name.find('.');
    if (dot != std::string_view::npos && name.find('.', dot + 1) != std::string_view::npos) {
        return false;
    }
    size_t baseLength = dot == std::string_view::npos ? name.size() : dot;
    size_t extensionLength = dot == std::string_view::npos ? 0 : name.size() - dot - 1;
    return baseLength >= 1 && baseLength <= kMaxBaseLength &&
           extensionLength <= kMaxExtensionLength;
}

}  // namespace

LONG ParseHostFileRef(const HostFileRef* reference, CameraFileName* name) {
    using protocol::kStatusInvalidArgument;
    if (reference == nullptr || name == nullptr || reference->format != 1) {
        return kStatusInvalidArgument;
    }
    std::memset(name, 0, sizeof *name);
    std::string_view text = FieldText(reference->text, sizeof reference->text);
    size_t lastSlash = text.rfind('/');
    size_t firstColon = text.find(':');
    bool hasSlash = lastSlash != std::string_view::npos;
    bool hasColon = firstColon != std::string_view::npos;
    if (hasSlash && hasColon && lastSlash < firstColon) {
        return kStatusInvalidArgument;
    }

    LONG drive = hasColon ? ParseDriveNumber(text.substr(0, firstColon)) : reference->drive;
    size_t pathStart = hasColon ? firstColon + 1 : 0;
    std::string_view fileName;
    std::string_view path;
    if (hasSlash) {
        fileName = text.substr(lastSlash + 1);
        path = text.substr(pathStart, lastSlash + 1 - pathStart);
    } else {
        fileName = text.substr(pathStart);
    }
    if (!IsValidName(fileName) || path.size() > kMaxPathLength) {
        return kStatusInvalidArgument;
    }
    protocol::WriteBE32(name->drive, 0, static_cast<std::uint32_t>(drive));
    path.copy(name->path, path.size());
    fileName.copy(name->name, fileName.size());
    return protocol::kStatusOk;
}

void FormatHostText(SHORT drive, std::string_view path, std::string_view name,
                    HostFileRef* reference) {
    reference->format = 1;
    reference->drive = drive;
    std::string text = std::to_string(drive) + ":";
    text.append(path);
    text.append(name);
    CopyToField(reference->text, sizeof reference->text - 1, text);
    reference->text[sizeof reference->text - 1] = 0;
}

LONG FormatHostFileRef(const CameraFileName* name, HostFileRef* reference) {
    FormatHostText(HostDriveOf(*name), FieldText(name->path, sizeof name->path),
                   FieldText(name->name, sizeof name->name), reference);
    return protocol::kStatusOk;
}

void TopFolderOfPath(const char* path, size_t pathSize, char* topFolder) {
    std::string_view text = FieldText(path, pathSize);
    size_t slash = text.find('/');
    std::string top = slash != std::string_view::npos ? std::string(text.substr(0, slash + 1))
                                                      : std::string(text) + "/";
    CopyToField(topFolder, kTopFolderSize, top);
    topFolder[kTopFolderSize - 1] = 0;
}

LONG DriveOf(const CameraFileName& name) {
    return static_cast<LONG>(protocol::ReadBE32(name.drive, 0));
}

SHORT HostDriveOf(const CameraFileName& name) {
    return static_cast<SHORT>(DriveOf(name));
}

}  // namespace tesselo::records
