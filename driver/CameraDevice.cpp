/*
 * Carries out the requests of one exclusive handle. A write passes the command to the camera and
 * keeps the answer in waiting_; the state request reports on that answer without consuming it, and
 * a read copies it out and empties waiting_.
 */
#include "driver/CameraDevice.h"

#include <algorithm>
#include <array>

#include "camera/ByteOrder.h"

namespace lumeno {
namespace {

constexpr std::array<std::uint8_t, 6> kReplyStateRequest = {1, 0, 0, 0, 0, 0};

}  // namespace

bool CameraDevice::Open() {
    if (open_) {
        return false;
    }
    open_ = true;
    return true;
}

void CameraDevice::Close() {
    open_ = false;
    waiting_.reset();
}

bool CameraDevice::Control(std::uint32_t code, std::span<const std::uint8_t> in,
                           std::span<std::uint8_t> out, std::uint32_t* returned) {
    *returned = 0;
    if (!open_) {
        return false;
    }
    switch (code) {
        case kRequestWrite:
            return Write(in);
        case kRequestReplyState:
            return ReplyState(in, out, returned);
        case kRequestRead:
            return Read(out, returned);
        default:
            return false;
    }
}

bool CameraDevice::Write(std::span<const std::uint8_t> command) {
    CameraReply reply = camera_.Handle(command);
    // The camera has already handled the command here. The previous answer is dropped too, so a
    // later read cannot mistake it for this command's.
    if (reply.delivery.failWrite) {
        waiting_.reset();
        return false;
    }
    // Replaces an answer nobody read: at most one is kept, with no queue.
    waiting_ = std::move(reply);
    return true;
}

bool CameraDevice::ReplyState(std::span<const std::uint8_t> requestBlock,
                              std::span<std::uint8_t> out, std::uint32_t* returned) const {
    if (!std::ranges::equal(requestBlock, kReplyStateRequest) || out.size() < kReplyStateSize) {
        return false;
    }
    const bool ready = waiting_ && waiting_->BecomesReady();
    const std::uint32_t size = ready ? waiting_->AnnouncedSize() : 0;
    std::fill_n(out.begin(), kReplyStateSize, std::uint8_t{0});
    out[0] = ready ? kReplyWaiting : kNoReplyWaiting;
    // Big-endian in bytes 4 to 7: a ready reply announcing 300 bytes gives 3 0 0 0 0 0 1 44.
    WriteBE32(out.data(), 4, size);
    *returned = kReplyStateSize;
    return true;
}

bool CameraDevice::Read(std::span<std::uint8_t> out, std::uint32_t* returned) {
    if (!waiting_ || !waiting_->BecomesReady()) {
        return false;
    }
    std::span<const std::uint8_t> delivered = waiting_->Delivered();
    // A short buffer takes what fits and the rest is lost: 10 bytes read into 4 return 4, and the
    // next read fails.
    const std::size_t count = std::min(delivered.size(), out.size());
    std::copy_n(delivered.begin(), count, out.begin());
    *returned = static_cast<std::uint32_t>(count);
    // Dropped only after the copy, since the span owns no bytes itself.
    waiting_.reset();
    return true;
}

}  // namespace lumeno
