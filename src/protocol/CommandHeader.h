// The 12-byte header that opens every command and every reply:
//
//   offset 0   4  length   big-endian: the bytes that follow this field (total - 4)
//   offset 4   1  version  1
//   offset 5   3  reserved 0
//   offset 8   2  command  big-endian
//   offset 10  2  result   big-endian: 0 in a command; the camera's result word in a reply
#pragma once

#include "platform/platform.h"

namespace tesselo::protocol {

constexpr DWORD kCommandHeaderSize = 12;
constexpr size_t kHeaderLengthOffset = 0;
constexpr size_t kHeaderVersionOffset = 4;
constexpr size_t kHeaderCommandOffset = 8;
constexpr size_t kHeaderResultOffset = 10;
constexpr BYTE kProtocolVersion = 1;
constexpr WORD kResultBusy = 12;
// The reply capacity of a command answered by the header alone.
constexpr DWORD kHeaderOnlyReply = kCommandHeaderSize;

// The spare bytes after every command buffer the component builds: a command whose length
// is a multiple of 64 goes out 2 bytes longer.
constexpr DWORD kCommandSpareBytes = 2;

}  // namespace tesselo::protocol

// Writes the header for a command of totalLength bytes, header included.
void BuildCommandHeader(void* buffer, DWORD totalLength, WORD command);

// The status for a reply's result word, passed as its two bytes lie in the reply (load them
// with memcpy): 0 stays 0, 1..999 give -101000 - n, anything else is an unexpected reply.
LONG StatusFromResult(WORD resultWordAsItLies);
