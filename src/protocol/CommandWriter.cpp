/*
 * Builds a request in storage the caller supplies, checking each write against the capacity less
 * the spare bytes. Writes at an offset go through Room, appends extend the length, and SetLength
 * rewrites the header to match. The first failure clears intact_, which is not set again, so
 * callers can chain writes and check Intact once at the end.
 */
#include "protocol/CommandWriter.h"

#include <cstring>

#include "protocol/ByteOrder.h"

namespace tesselo::protocol {

CommandWriter::CommandWriter(WORD command, BYTE* storage, DWORD capacity, DWORD length)
    : number_(command), bytes_(storage), maxLength_(0) {
    if (storage == nullptr || capacity < kCommandHeaderSize + kCommandSpareBytes) {
        intact_ = false;
        return;
    }
    std::memset(storage, 0, capacity);
    maxLength_ = capacity - kCommandSpareBytes;
    SetLength(length);
}

bool CommandWriter::Fits(size_t offset, size_t count) const {
    // Subtracting after the offset check avoids the wrap that offset + count could suffer.
    return intact_ && offset <= maxLength_ && count <= maxLength_ - offset;
}

BYTE* CommandWriter::Room(size_t offset, size_t count) {
    if (!Fits(offset, count)) {
        intact_ = false;
        return nullptr;
    }
    // Room leaves length_ alone, so bytes placed beyond it are not part of the command until
    // SetLength covers them.
    return bytes_ + offset;
}

void CommandWriter::BE32(size_t offset, DWORD value) {
    if (BYTE* field = Room(offset, 4)) {
        WriteBE32(field, 0, value);
    }
}

void CommandWriter::Put(size_t offset, const void* bytes, size_t count) {
    if (BYTE* field = Room(offset, count); field != nullptr && count != 0) {
        std::memcpy(field, bytes, count);
    }
}

BYTE* CommandWriter::AppendRoom(size_t count) {
    BYTE* field = Room(length_, count);
    if (field != nullptr) {
        // The header is rewritten in place, so the returned pointer stays valid.
        SetLength(length_ + static_cast<DWORD>(count));
    }
    return field;
}

void CommandWriter::Append32(DWORD value) {
    if (BYTE* field = AppendRoom(4)) {
        WriteBE32(field, 0, value);
    }
}

void CommandWriter::SetLength(DWORD length) {
    if (!intact_ || length < kCommandHeaderSize || length > maxLength_) {
        intact_ = false;
        return;
    }
    length_ = length;
    BuildCommandHeader(bytes_, length_, number_);
}

}  // namespace tesselo::protocol
