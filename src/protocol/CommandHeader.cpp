/*
 * Writes the fixed header of a command and maps a reply's result word to a status.
 */
#include "protocol/CommandHeader.h"

#include <cstring>

#include "protocol/ByteOrder.h"
#include "protocol/StatusCodes.h"

using namespace tesselo::protocol;

void BuildCommandHeader(void* buffer, DWORD totalLength, WORD command) {
    auto* bytes = static_cast<BYTE*>(buffer);
    // The field does not count itself: a 12-byte command states 8.
    WriteBE32(bytes, kHeaderLengthOffset, totalLength - 4);
    bytes[kHeaderVersionOffset] = kProtocolVersion;
    std::memset(bytes + kHeaderVersionOffset + 1, 0, 3);
    WriteBE16(bytes, kHeaderCommandOffset, command);
    WriteBE16(bytes, kHeaderResultOffset, 0);
}

LONG StatusFromResult(WORD resultWordAsItLies) {
    BYTE bytes[2];
    std::memcpy(bytes, &resultWordAsItLies, sizeof bytes);
    // Reading the bytes in memory order works on either host byte order: 00 0C gives 12, hence
    // status -101012. Words from 0x8000 up become negative.
    const auto word = static_cast<std::int16_t>(ReadBE16(bytes, 0));
    if (word == 0) {
        return kStatusOk;
    }
    if (word < 0 || word >= 1000) {
        return kStatusUnexpectedReply;
    }
    return kStatusCameraResultBase - word;
}
