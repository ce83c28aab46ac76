// The camera's parameter memory for the host: offsets, sizes and bytes pass through
// uninterpreted; the camera enforces the memory's bounds.
#include <cstring>

#include "control/TesseloCtrl.h"
#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"
#include "protocol/CommandWriter.h"
#include "protocol/Commands.h"
#include "protocol/ListReply.h"
#include "protocol/StatusCodes.h"
#include "records/TaskMemBlock.h"

using namespace tesselo::protocol;
using tesselo::records::TaskMemCommand;

namespace {

// Both requests: the header, the offset at 12, the size at 16, written bytes from 20.
constexpr DWORD kMemoryRequestSize = 20;
constexpr size_t kRequestOffsetField = 12;
constexpr size_t kRequestSizeField = 16;
// Both replies: the count at 16, read bytes from 20.
constexpr size_t kReplyCountOffset = 16;
constexpr size_t kReplyDataOffset = 20;
constexpr DWORD kWriteReplySize = 20;
// The camera takes a request's length as a signed 16-bit number.
constexpr LONG kMaxWriteSize = 32767 - static_cast<LONG>(kMemoryRequestSize);

void WriteMemoryRequest(CommandWriter& request, LONG offset, LONG size) {
    request.BE32(kRequestOffsetField, static_cast<DWORD>(offset));
    request.BE32(kRequestSizeField, static_cast<DWORD>(size));
}

}  // namespace

SCODE CTesseloCtrl::ReadHostPRAM(LONG lOffset, LONG* lpSize, LONG* pData) {
    if (lpSize == nullptr || pData == nullptr || *lpSize < 0) {
        return kStatusInvalidArgument;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    const LONG requested = *lpSize;
    FixedCommand<kMemoryRequestSize> request(kCommandReadMemory, kMemoryRequestSize);
    WriteMemoryRequest(request, lOffset, requested);
    if (LONG status = RunCommand(request, 0); status != kStatusOk) {
        return status;
    }
    const ReplyView reply = Reply();
    const auto count = reply.BE32(kReplyCountOffset);
    // More than was asked for, or more than arrived: the host's buffer is not touched.
    if (!count || *count > static_cast<DWORD>(requested) ||
        !reply.Holds(kReplyDataOffset, *count)) {
        return kStatusUnexpectedReply;
    }
    reply.CopyOut(kReplyDataOffset, pData, *count);
    *lpSize = static_cast<LONG>(*count);
    return kStatusOk;
}

SCODE CTesseloCtrl::WriteHostPRAM(LONG lOffset, LONG* lpSize, LONG* pData) {
    if (lpSize == nullptr || pData == nullptr || *lpSize < 0 || *lpSize > kMaxWriteSize) {
        return kStatusInvalidArgument;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    const LONG size = *lpSize;
    const DWORD length = kMemoryRequestSize + static_cast<DWORD>(size);
    TaskMemCommand request(kCommandWriteMemory, length, length);
    if (!request.Allocated()) {
        return kStatusOutOfMemory;
    }
    WriteMemoryRequest(request, lOffset, size);
    request.Put(kMemoryRequestSize, pData, static_cast<size_t>(size));
    if (LONG status = RunCommand(request, kWriteReplySize); status != kStatusOk) {
        return status;
    }
    const auto written = Reply().BE32(kReplyCountOffset);
    if (!written) {
        return kStatusUnexpectedReply;
    }
    *lpSize = static_cast<LONG>(*written);
    return kStatusOk;
}
