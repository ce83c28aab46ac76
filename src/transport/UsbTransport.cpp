/*
 * Carries one command to the camera's device and brings one reply back, all through
 * DeviceIoControl on a handle that lives for a single exchange. Transact repeats Exchange while
 * the reply says busy; Exchange opens the device, runs Send and Receive on the shared
 * deviceHandle, and closes it again. The free functions below do the device work and turn its
 * failures into status codes. Send and Receive expect deviceHandle to be open already, which
 * within this class is Exchange's job.
 */
#include "transport/UsbTransport.h"

#include <cstring>

#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"
#include "protocol/StatusCodes.h"

using namespace tesselo::protocol;

namespace {

constexpr DWORD kBusyWaitMs = 300;
constexpr int kTransactAttempts = 4;
constexpr char kDevicePath[] = "\\\\.\\LUMENO";

}  // namespace

// Share mode 0 asks for sole use of the device. Failure comes back as INVALID_HANDLE_VALUE, not
// null, so callers test for that and store nullptr in deviceHandle to mean "nothing open".
HANDLE OpenDevice() {
    return CreateFileA(kDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

void CloseDevice(HANDLE handle) {
    CloseHandle(handle);
}

// Reads exactly 6 bytes from requestBlock, whatever the caller holds. The local `returned` is
// needed because a call without an OVERLAPPED must have somewhere to put the count.
BOOL ControlRequest(HANDLE handle, const void* requestBlock, void* statusBlock, DWORD statusSize) {
    BYTE request[6];
    std::memcpy(request, requestBlock, sizeof request);
    DWORD returned = 0;
    return DeviceIoControl(handle, kIoctlReplyState, request, sizeof request, statusBlock,
                           statusSize, &returned, nullptr);
}

LONG WriteCommand(HANDLE handle, const void* buffer, DWORD length) {
    DWORD returned = 0;
    BOOL written = DeviceIoControl(handle, kIoctlWriteCommand, const_cast<void*>(buffer), length,
                                   nullptr, 0, &returned, nullptr);
    return written ? kStatusOk : kStatusLinkFailed;
}

LONG ReadReply(HANDLE handle, void* buffer, DWORD replyCapacity, DWORD* received) {
    const DWORD start = timeGetTime();
    DWORD size = replyCapacity;
    // A nonzero capacity skips the polling and becomes the size to read: 24 asks for up to 24
    // bytes at once. Zero means the length is unknown, so it is taken from the status block.
    if (replyCapacity == 0) {
        for (;;) {
            const BYTE requestBlock[6] = {1, 0, 0, 0, 0, 0};
            // A request that returns without filling the block must never read as waiting.
            BYTE status[8] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
            if (ControlRequest(handle, requestBlock, status, sizeof status) &&
                status[0] == kReplyWaiting) {
                // The length is big-endian in bytes 4 to 7: 00 00 01 00 gives 256.
                size = ReadBE32(status, 4);
                break;
            }
            // Checked only after an unsuccessful poll, so the state is asked for at least once.
            // The unsigned difference stays right when the clock wraps.
            if (timeGetTime() - start > kReplyTimeoutMs) {
                return kStatusReplyTimeout;
            }
        }
        if (size == 0) {
            return kStatusLinkFailed;
        }
    }
    // Every caller reads into a reply buffer; a longer reply would overflow it.
    if (size > kReplyBufferSize) {
        return kStatusLinkFailed;
    }
    DWORD delivered = 0;
    if (!DeviceIoControl(handle, kIoctlReadReply, nullptr, 0, buffer, size, &delivered, nullptr)) {
        return kStatusLinkFailed;
    }
    *received = delivered > size ? size : delivered;
    return kStatusOk;
}

UsbTransport::UsbTransport() : available(TRUE), deviceHandle(nullptr), replyLength(0) {}

UsbTransport::~UsbTransport() = default;

LONG UsbTransport::Probe(WORD /*port*/, LONG /*speed*/) {
    IsAvailable();
    HANDLE handle = OpenDevice();
    if (handle == INVALID_HANDLE_VALUE) {
        deviceHandle = nullptr;
        return kStatusLinkFailed;
    }
    deviceHandle = handle;
    CloseDevice(deviceHandle);
    deviceHandle = nullptr;
    return kStatusOk;
}

void UsbTransport::Reserved() {}

void UsbTransport::Delay(DWORD milliseconds) {
    const DWORD start = timeGetTime();
    while (timeGetTime() - start < milliseconds) {
    }
}

LONG UsbTransport::Send(const void* buffer, DWORD length, LONG /*flags*/) {
    return WriteCommand(deviceHandle, buffer, length);
}

// ReadReply sets the count only on success, so it is cleared first and a failed read reports 0
// bytes.
LONG UsbTransport::Receive(void* buffer, DWORD replyCapacity, DWORD* received) {
    *received = 0;
    return ReadReply(deviceHandle, buffer, replyCapacity, received);
}

BOOL UsbTransport::IsAvailable() {
    return available;
}

LONG UsbTransport::Transact(WORD command, const void* sendBuffer, DWORD sendLength, void* reply,
                            DWORD replyCapacity) {
    LONG status = kStatusOk;
    for (int attempt = 0; attempt < kTransactAttempts; ++attempt) {
        status = Exchange(command, sendBuffer, sendLength, reply, replyCapacity);
        if (status != kStatusOk) {
            break;
        }
        // Reading the result word relies on Exchange returning kStatusOk only when a whole header
        // arrived. If all four replies are busy, the loop ends with kStatusOk and the busy word
        // still in the reply.
        if (ReadBE16(reply, kHeaderResultOffset) != kResultBusy) {
            break;
        }
        Delay(kBusyWaitMs);
    }
    return status;
}

LONG UsbTransport::Exchange(WORD command, const void* sendBuffer, DWORD sendLength, void* reply,
                            DWORD replyCapacity) {
    // Cleared before anything can fail, so a failed open or send leaves no length from an earlier
    // exchange.
    replyLength = 0;
    HANDLE handle = OpenDevice();
    if (handle == INVALID_HANDLE_VALUE) {
        deviceHandle = nullptr;
        return kStatusLinkFailed;
    }
    deviceHandle = handle;

    BYTE headerOnly[kCommandHeaderSize];
    const void* bytes = sendBuffer;
    DWORD length = sendLength;
    // Without a buffer, sendLength is ignored and a bare header is built on the stack; it stays in
    // scope until Send returns.
    if (sendBuffer == nullptr) {
        BuildCommandHeader(headerOnly, kCommandHeaderSize, command);
        bytes = headerOnly;
        length = kCommandHeaderSize;
    }
    // The camera's USB link stalls on a transfer that is a whole number of 64-byte packets;
    // the header keeps the true length, so the camera ignores the 2 extra bytes.
    if ((length & 0x3F) == 0) {
        length += kCommandSpareBytes;
    }

    LONG status = Send(bytes, length, 0);
    if (status == kStatusOk) {
        DWORD received = 0;
        status = Receive(reply, replyCapacity, &received);
        replyLength = received;
        // No result word is ever read from bytes that did not arrive.
        if (received < kCommandHeaderSize) {
            status = kStatusLinkFailed;
        }
    }
    // Reached after a failed send or receive as well, so the next exchange can open the device
    // again.
    if (deviceHandle != nullptr) {
        CloseDevice(deviceHandle);
        deviceHandle = nullptr;
    }
    return status;
}
