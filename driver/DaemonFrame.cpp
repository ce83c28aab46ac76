/*
 * Converts between header bytes and DaemonFrame values. Parsing checks the magic, the type and
 * that type's payload bounds before filling in the look-ahead flags; replies are written into a
 * caller's buffer or built as whole frames.
 */
#include "driver/DaemonFrame.h"

#include <sched.h>

#include <algorithm>

#include "camera/ByteOrder.h"

namespace lumeno {

std::uint8_t DaemonFrame::ProcessorMark() {
    const int processor = ::sched_getcpu();
    // Processor 0 becomes 1 and 254 becomes 255; a failed lookup or a higher number gives 0, since
    // the mark must fit one byte.
    return processor >= 0 && processor < 255 ? static_cast<std::uint8_t>(processor + 1) : 0;
}

std::optional<DaemonFrame> DaemonFrame::ParseRequestHeader(std::span<const std::uint8_t> header) {
    // The size is tested first, so the fixed offsets read below stay inside the span.
    if (header.size() != kHeaderSize || ReadBE32(header.data(), 0) != kMagic) {
        return std::nullopt;
    }
    DaemonFrame frame;
    frame.type = header[4];
    frame.code = ReadBE32(header.data(), 8);
    frame.payloadSize = ReadBE32(header.data(), 12);
    frame.senderProcessor = header[kProcessorField];
    switch (frame.type) {
        case kOpen:
            if (frame.payloadSize > kMaxDeviceName) {
                return std::nullopt;
            }
            break;
        // Accepted payloads run from 4 to 65604 bytes.
        case kControl:
            // The output size travels first; the request's input follows it.
            if (frame.payloadSize < kOutputSizeField ||
                frame.payloadSize - kOutputSizeField > kMaxControlInput) {
                return std::nullopt;
            }
            break;
        case kClose:
            if (frame.payloadSize != 0) {
                return std::nullopt;
            }
            break;
        default:
            return std::nullopt;
    }
    const std::uint8_t ahead = header[kLookAheadField];
    // On a control request 3 sets both flags; on a close it sets neither, because closeAhead needs
    // kControl. Other values count as 0 and do not refuse the frame.
    frame.closeAhead = frame.type == kControl && ahead == kAheadAndCloseAsked;
    frame.ahead = frame.type != kOpen && (ahead == kAheadAsked || frame.closeAhead);
    return frame;
}

void DaemonFrame::WriteReplyHeader(std::uint8_t* header, std::uint8_t type, std::uint8_t status,
                                   std::uint32_t payloadSize, bool ahead, bool closedAhead) {
    // Clears what the buffer held before, so bytes 8 to 11 go out as 0 in a reply.
    std::fill(header, header + kHeaderSize, std::uint8_t{0});
    WriteBE32(header, 0, kMagic);
    // A control request's 2 is answered as 0x82.
    header[4] = static_cast<std::uint8_t>(type | kReplyFlag);
    header[5] = status;
    header[kLookAheadField] = ahead ? (closedAhead ? kAheadAndCloseAsked : kAheadAsked) : 0;
    header[kProcessorField] = ProcessorMark();
    WriteBE32(header, 12, payloadSize);
}

std::vector<std::uint8_t> DaemonFrame::BuildReply(std::uint8_t type, bool success,
                                                  std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> reply(kHeaderSize + payload.size(), 0);
    // The look-ahead arguments keep their defaults, so byte 6 is 0 in replies built here.
    WriteReplyHeader(reply.data(), type, success ? kServed : kRefused,
                     static_cast<std::uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), reply.begin() + kHeaderSize);
    return reply;
}

}  // namespace lumeno
