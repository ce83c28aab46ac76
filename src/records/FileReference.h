// The host's file references as the file store's methods take them: parsed into the
// protocol's file name with the rule each method adds on top of the parse.
#pragma once

#include "platform/platform.h"
#include "protocol/CommandWriter.h"
#include "records/FileNames.h"

namespace tesselo::records {

enum class NameRule {
    Any,     // file or folder: only the parse's own checks
    File,    // the name after the last "/" must not be empty
    Folder,  // the path must not be empty (a drive's root is not a folder to act on)
};

// Parses the HostFileRef at `hostRef` (not null) into `name`: 0, or -100008 when the parse
// refuses it or the rule does not hold.
LONG ParseReference(const HostFileRef* hostRef, NameRule rule, CameraFileName* name);
inline LONG ParseReference(const LONG* hostRef, NameRule rule, CameraFileName* name) {
    return ParseReference(reinterpret_cast<const HostFileRef*>(hostRef), rule, name);
}

// Copies the first `count` bytes of the wire form of `name` into `request` at `offset`: 52
// for the whole record, 36 for its drive and path.
void PutFileName(protocol::CommandWriter& request, size_t offset, const CameraFileName& name,
                 size_t count = kCameraFileNameSize);
constexpr size_t kDriveAndPathSize = 36;

}  // namespace tesselo::records
