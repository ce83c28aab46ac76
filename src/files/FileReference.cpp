/*
 * Turns host references into wire names, checked against the caller's rule, and copies those names
 * into request buffers.
 */
#include "files/FileReference.h"

#include <cstring>

#include "protocol/ByteOrder.h"
#include "protocol/StatusCodes.h"

namespace tesselo::files {

using records::CameraFileName;

LONG ParseReference(const records::HostFileRef* hostRef, NameRule rule, CameraFileName* name) {
    if (records::ParseHostFileRef(hostRef, name) != protocol::kStatusOk) {
        return protocol::kStatusInvalidArgument;
    }
    // The parse has already filled `name` here, so a refused rule shows only in the status.
    if ((rule == NameRule::File && name->name[0] == 0) ||
        (rule == NameRule::Folder && name->path[0] == 0)) {
        return protocol::kStatusInvalidArgument;
    }
    return protocol::kStatusOk;
}

void PutFileName(BYTE* request, size_t offset, const CameraFileName& name, size_t count) {
    std::memcpy(request + offset, &name, count);
}

SHORT HostDriveOf(const CameraFileName& name) {
    // Drive bytes 00 01 00 02 give 2.
    return static_cast<SHORT>(protocol::ReadBE16(name.drive, 2));
}

}  // namespace tesselo::files
