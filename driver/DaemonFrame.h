#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumeno {

// The 16-byte header that opens every frame between lumenod and its clients (layout and
// bounds in driver/README.md), all numbers big-endian:
//
//   offset 0   4  magic "LMND"
//   offset 4   1  type: 1 open, 2 control, 3 close; a reply adds 0x80
//   offset 5   1  requests 0; replies 1 success, 0 failure, 2 taken back (below)
//   offset 6   1  ahead: a control request's 1 asks for the look-ahead, a control reply's 1
//                 carries it, and 3 (both) also asks for the close with the hold ahead after
//                 it and says it was made; a close request's 1 asks for the hold ahead, a
//                 close reply's 1 grants it
//   offset 7   1  0
//   offset 8   4  control: the request code; otherwise 0
//   offset 12  4  payload size
struct DaemonFrame {
    static constexpr std::uint32_t kMagic = 0x4C4D4E44;
    static constexpr std::size_t kHeaderSize = 16;
    static constexpr std::uint8_t kOpen = 1;
    static constexpr std::uint8_t kControl = 2;
    static constexpr std::uint8_t kClose = 3;
    static constexpr std::uint8_t kReplyFlag = 0x80;
    static constexpr std::size_t kMaxDeviceName = 255;
    static constexpr std::size_t kOutputSizeField = 4;
    static constexpr std::uint32_t kMaxControlInput = 65600;
    static constexpr std::uint32_t kMaxControlOutput = 65540;
    static constexpr std::size_t kLookAheadField = 6;
    // Byte 7 of every frame, both ways: the processor its sender ran on when it sent it.
    static constexpr std::size_t kProcessorField = 7;
    static constexpr std::uint8_t kAheadAsked = 1;
    static constexpr std::uint8_t kAheadAndCloseAsked = 3;
    // The largest request frame: a control request's header, output size and input.
    static constexpr std::size_t kMaxRequestFrame =
        kHeaderSize + kOutputSizeField + kMaxControlInput;
    // A reply's status: a control request on a hold ahead that another connection's open took
    // back is answered kTakenBack, and nothing was done.
    static constexpr std::uint8_t kRefused = 0;
    static constexpr std::uint8_t kServed = 1;
    static constexpr std::uint8_t kTakenBack = 2;
    // A look-ahead: the 8-byte state block, then the bytes the read delivered.
    static constexpr std::size_t kLookAheadStateSize = 8;
    static constexpr std::size_t kMaxLookAhead = kLookAheadStateSize + kMaxControlOutput;

    std::uint8_t type = 0;
    std::uint32_t code = 0;
    std::uint32_t payloadSize = 0;
    // A control request that asks, once served, for the state and read requests' answers; a
    // close request that asks for the device to be opened again for its connection.
    bool ahead = false;
    // A control request that also asks for its handle to be closed once the look-ahead is made,
    // and held ahead as a close request's hold ahead: the host then sends no close frame.
    bool closeAhead = false;
    // The host's processor when it sent the frame (ProcessorMark's form).
    std::uint8_t senderProcessor = 0;

    // The processor the calling thread runs on, as byte 7 carries it: its number plus one, or 0
    // where it is not known. A hint for waiting only: any value a frame carries is accepted.
    static std::uint8_t ProcessorMark();

    // The request a header announces, or nullopt when its magic, type or payload size breaks
    // the rules: a connection that sends one is ended.
    static std::optional<DaemonFrame> ParseRequestHeader(std::span<const std::uint8_t> header);

    // Writes the header of a reply to a request of `type` into its first kHeaderSize bytes;
    // `status` is kRefused, kServed or kTakenBack; `closedAhead` goes with `ahead` only.
    static void WriteReplyHeader(std::uint8_t* header, std::uint8_t type, std::uint8_t status,
                                 std::uint32_t payloadSize, bool ahead = false,
                                 bool closedAhead = false);
    // A whole reply frame to a request of `type`.
    static std::vector<std::uint8_t> BuildReply(std::uint8_t type, bool success,
                                                std::span<const std::uint8_t> payload = {});
};

}  // namespace lumeno
