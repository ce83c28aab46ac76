// The host's own protocol commands, passed to the camera unchanged, and the camera's reply
// handed back whole or cut to the host's buffer.
#include <cstring>

#include "control/TesseloCtrl.h"
#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"
#include "protocol/ListReply.h"
#include "protocol/StatusCodes.h"

using namespace tesselo::protocol;

namespace {

// What the transport sends beyond a command whose length is a multiple of 64.
constexpr DWORD kPacketMultiple = 64;

}  // namespace

SCODE CTesseloCtrl::SendReceiveCameraDirect(LONG* lpSendSize, LONG* lpSend, LONG* lpReceiveSize,
                                            LONG* lpReceive) {
    if (lpSendSize == nullptr || lpSend == nullptr || lpReceiveSize == nullptr ||
        lpReceive == nullptr) {
        return kStatusInvalidArgument;
    }
    // The camera takes a command's size as a signed 16-bit number; only those bits count.
    const auto sendSize = static_cast<SHORT>(static_cast<DWORD>(*lpSendSize) & 0xFFFF);
    if (sendSize < static_cast<SHORT>(kCommandHeaderSize) || *lpReceiveSize < 0) {
        return kStatusInvalidArgument;
    }
    if (LONG status = ConnectOnDemand(); status < 0) {
        return status;
    }
    const auto length = static_cast<DWORD>(sendSize);
    const BYTE* command = reinterpret_cast<const BYTE*>(lpSend);
    if (length % kPacketMultiple == 0) {
        std::memcpy(passThroughCommand_, command, length);
        std::memset(passThroughCommand_ + length, 0, kCommandSpareBytes);
        command = passThroughCommand_;
    }
    if (LONG status = RunHostCommand(command, length); status != kStatusOk) {
        return status;
    }
    const ReplyView reply = Reply();
    if (reply.Size() < static_cast<size_t>(*lpReceiveSize)) {
        *lpReceiveSize = static_cast<LONG>(reply.Size());
    }
    reply.CopyOut(0, lpReceive, static_cast<size_t>(*lpReceiveSize));
    return kStatusOk;
}
