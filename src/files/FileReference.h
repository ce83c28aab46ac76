// The host's file references as the file store's methods take them: parsed into the
// protocol's file name with the rule each method adds on top of the parse.
#pragma once

#include "platform/platform.h"
#include "records/FileNames.h"

namespace tesselo::files {

enum class NameRule {
    Any,     // file or folder: only the parse's own checks
    File,    // the name after the last "/" must not be empty
    Folder,  // the path must not be empty (a drive's root is not a folder to act on)
};

// Parses the HostFileRef at `hostRef` (not null) into `name`: 0, or -100008 when the parse
// refuses it or the rule does not hold.
LONG ParseReference(const records::HostFileRef* hostRef, NameRule rule,
                    records::CameraFileName* name);
inline LONG ParseReference(const LONG* hostRef, NameRule rule, records::CameraFileName* name) {
    return ParseReference(reinterpret_cast<const records::HostFileRef*>(hostRef), rule, name);
}

// Copies the first `count` bytes of the wire form of `name` into `request` at `offset`: 52
// for the whole record, 36 for its drive and path.
void PutFileName(BYTE* request, size_t offset, const records::CameraFileName& name,
                 size_t count = records::kCameraFileNameSize);
constexpr size_t kDriveAndPathSize = 36;

// The 16-bit drive number that host references carry: the low half of the wire's drive.
SHORT HostDriveOf(const records::CameraFileName& name);

}  // namespace tesselo::files
