/*
 * Adds to the shared parse the one check that depends on the operation, and copies parsed records
 * into requests.
 */
#include "records/FileReference.h"

#include "protocol/StatusCodes.h"

namespace tesselo::records {

LONG ParseReference(const HostFileRef* hostRef, NameRule rule, CameraFileName* name) {
    if (ParseHostFileRef(hostRef, name) != protocol::kStatusOk) {
        return protocol::kStatusInvalidArgument;
    }
    // The parse zeroes the record first, so a leading 0 means an empty text.
    if ((rule == NameRule::File && name->name[0] == 0) ||
        (rule == NameRule::Folder && name->path[0] == 0)) {
        return protocol::kStatusInvalidArgument;
    }
    return protocol::kStatusOk;
}

void PutFileName(protocol::CommandWriter& request, size_t offset, const CameraFileName& name,
                 size_t count) {
    request.Put(offset, &name, count);
}

}  // namespace tesselo::records
