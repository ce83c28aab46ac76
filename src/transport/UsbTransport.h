// The component's only path to the camera: the driver's device "\\.\LUMENO", opened for the
// span of one exchange, written to and polled with device I/O control requests.
#pragma once

#include "platform/platform.h"

constexpr DWORD kReplyBufferSize = 65540;

// Driver requests: buffered, device type 0x22, any access, functions 0x802 to 0x804.
constexpr DWORD kIoctlReplyState = 0x222008;
constexpr DWORD kIoctlWriteCommand = 0x22200C;
constexpr DWORD kIoctlReadReply = 0x222010;

// ReplyStatus byte 0 once the camera's reply is waiting.
constexpr BYTE kReplyWaiting = 3;
constexpr DWORD kReplyTimeoutMs = 5000;

class UsbTransport {
  public:
    UsbTransport();
    virtual ~UsbTransport();

    // 0 when the driver's device can be opened (it is closed again at once), else -100001.
    // Nothing is sent to the camera; port and speed matter only to other kinds of link.
    virtual LONG Probe(WORD port, LONG speed);
    // Does nothing in this transport, and no caller invokes it; it keeps the slots in order.
    virtual void Reserved();
    // Spins on timeGetTime until at least `milliseconds` have passed; never sleeps.
    virtual void Delay(DWORD milliseconds);
    virtual LONG Send(const void* buffer, DWORD length, LONG flags);
    virtual LONG Receive(void* buffer, DWORD replyCapacity, DWORD* received);
    virtual BOOL IsAvailable();

    // One command, one reply, repeated while the camera answers busy (result word 12): at
    // most 4 exchanges, each busy reply followed by 300 ms. Returns the link's status; the
    // camera's verdict is the reply's result word, left for the caller. `command` names a
    // header-only command when sendBuffer is null. A buffer whose length is a multiple of 64
    // must have 2 spare bytes after the command.
    LONG Transact(WORD command, const void* sendBuffer, DWORD sendLength, void* reply,
                  DWORD replyCapacity);
    // One pass of open, send, receive, close. -100001 when the device cannot be opened, a
    // request fails or the reply is shorter than its 12-byte header.
    LONG Exchange(WORD command, const void* sendBuffer, DWORD sendLength, void* reply,
                  DWORD replyCapacity);

    BYTE replyBuffer[kReplyBufferSize];
    BOOL available;
    HANDLE deviceHandle;
    // The bytes the last exchange delivered: where the reply that arrived ends.
    DWORD replyLength;
};

HANDLE OpenDevice();
void CloseDevice(HANDLE handle);
BOOL ControlRequest(HANDLE handle, const void* requestBlock, void* statusBlock, DWORD statusSize);
// Waits for the reply when replyCapacity is 0 (at most 5000 ms, -100038 after that) and reads
// it. A reply announced as 0 bytes, or longer than a reply buffer, is refused with -100001.
LONG ReadReply(HANDLE handle, void* buffer, DWORD replyCapacity, DWORD* received);
LONG WriteCommand(HANDLE handle, const void* buffer, DWORD length);
