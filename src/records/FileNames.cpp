/*
 * Translates file references between the host's text, a drive, a colon, a path and a name, and the
 * camera's fixed-size record. Parsing splits the text at its first colon and last slash, checks
 * the pieces and copies them into a record zeroed beforehand. Formatting joins the pieces again,
 * through one writer shared by callers that hold a record and callers that hold loose texts. No
 * state is kept between calls.
 */
#include "records/FileNames.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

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
        // Capping after each digit keeps the next multiplication in range however many digits
        // follow. The cap is one above the largest LONG so that "-2147483648" survives the
        // negation; the positive "2147483648" is brought down to 2147483647 below.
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
    // "README.TXT" gives 6 and 3 and passes, and so does "README." with an extension of 0; ".TXT"
    // fails on its base of 0.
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
    // From here on a refusal leaves the record zeroed, while the refusal above leaves it
    // untouched.
    std::memset(name, 0, sizeof *name);
    std::string_view text = FieldText(reference->text, sizeof reference->text);
    size_t lastSlash = text.rfind('/');
    size_t firstColon = text.find(':');
    bool hasSlash = lastSlash != std::string_view::npos;
    bool hasColon = firstColon != std::string_view::npos;
    // With the slash first, as in "A/B:C", the path would start after its own end and the length
    // computed below would wrap around.
    if (hasSlash && hasColon && lastSlash < firstColon) {
        return kStatusInvalidArgument;
    }

    // The drive in the text wins over the drive field. "2:SYSTEM/README.TXT" has its colon at 1
    // and last slash at 8, so the path is the 7 characters from 2, "SYSTEM/", and the name starts
    // at 9.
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
    // Neither copy writes a NUL: the limits of 31 and 12 characters leave zeroed bytes at the end
    // of the 32- and 16-byte fields.
    path.copy(name->path, path.size());
    fileName.copy(name->name, fileName.size());
    return protocol::kStatusOk;
}

void FormatHostText(SHORT drive, std::string_view path, std::string_view name,
                    HostFileRef* reference) {
    reference->format = 1;
    reference->drive = drive;
    // Written in place, never through a string: a listing formats one reference an entry.
    char* text = reference->text;
    constexpr size_t kCapacity = sizeof reference->text - 1;  // the last byte stays NUL
    std::memset(text, 0, sizeof reference->text);
    // The number always fits, since a SHORT takes at most 6 characters. With full camera fields
    // the total is 6 + 1 + 32 + 16 = 55 of the 63 available.
    size_t length = static_cast<size_t>(std::to_chars(text, text + kCapacity, drive).ptr - text);
    for (std::string_view part : {std::string_view(":"), path, name}) {
        const size_t count = std::min(part.size(), kCapacity - length);
        if (count > 0) {  // an empty view may hold no address at all
            std::memcpy(text + length, part.data(), count);
            length += count;
        }
    }
}

LONG FormatHostFileRef(const CameraFileName* name, HostFileRef* reference) {
    FormatHostText(HostDriveOf(*name), FieldText(name->path, sizeof name->path),
                   FieldText(name->name, sizeof name->name), reference);
    return protocol::kStatusOk;
}

void TopFolderOfPath(const char* path, size_t pathSize, char* topFolder) {
    std::string_view text = FieldText(path, pathSize);
    const size_t slash = text.find('/');
    const size_t length = slash != std::string_view::npos ? slash + 1 : text.size();
    // "DCIM/100/" has its slash at 4, so 5 characters are copied. A path of 32 characters without
    // a slash fills 0 to 31, then takes its slash at 32 and the NUL at 33. An empty path becomes
    // "/".
    size_t count = std::min(length, kTopFolderSize - 1);
    std::memcpy(topFolder, text.data(), count);
    if (slash == std::string_view::npos && count < kTopFolderSize - 1) {
        topFolder[count++] = '/';
    }
    std::memset(topFolder + count, 0, kTopFolderSize - count);
}

LONG DriveOf(const CameraFileName& name) {
    return static_cast<LONG>(protocol::ReadBE32(name.drive, 0));
}

SHORT HostDriveOf(const CameraFileName& name) {
    // A drive of 0x00010002 becomes 2, so a drive beyond 16 bits does not survive the trip to the
    // host and back.
    return static_cast<SHORT>(DriveOf(name));
}

}  // namespace tesselo::records
