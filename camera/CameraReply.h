#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumeno {

// How a driver must deliver one reply. The camera decides it (faults are the
// camera's to inject) but only a driver can carry it out, because these are
// failures of the write, control and read requests, not of the reply's bytes.
// A default-constructed delivery is a normal one.
struct ReplyDelivery {
    // The write request fails; the command never reached the camera.
    bool failWrite = false;
    // The camera hangs on this command (it has no effect): control requests
    // never report a waiting reply, and a read request fails.
    bool neverReady = false;
    // The command took effect but its reply is lost: control requests never
    // report it, and a read request fails.
    bool dropReply = false;
    // The control request reports a waiting reply of size 0 (a read with a
    // stated size still delivers the reply).
    bool announceZero = false;
    // The read request succeeds and delivers no byte.
    bool deliverNothing = false;
    // Only the first N bytes of the reply are announced and delivered.
    std::optional<std::uint32_t> truncateTo;

    bool IsNormal() const {
        return !failWrite && !neverReady && !dropReply && !announceZero && !deliverNothing &&
               !truncateTo;
    }
    bool operator==(const ReplyDelivery&) const = default;
};

// One answer of the camera: the reply as the camera composed it (faults that
// change content, such as a corrupted length field, are already in it) and
// how it must be delivered.
struct CameraReply {
    std::vector<std::uint8_t> bytes;
    ReplyDelivery delivery;

    // Whether any reply becomes ready for the control request to announce.
    bool BecomesReady() const {
        return !delivery.failWrite && !delivery.neverReady && !delivery.dropReply;
    }
    // The size a control request announces once the reply is ready.
    std::uint32_t AnnouncedSize() const {
        return delivery.announceZero ? 0 : static_cast<std::uint32_t>(Truncated().size());
    }
    // The bytes a read request delivers (never more than the read asks), once ready.
    std::span<const std::uint8_t> Delivered() const {
        if (delivery.deliverNothing || !BecomesReady()) {
            return {};
        }
        return Truncated();
    }

  private:
    std::span<const std::uint8_t> Truncated() const {
        std::span<const std::uint8_t> all(bytes);
        if (delivery.truncateTo && *delivery.truncateTo < all.size()) {
            return all.first(*delivery.truncateTo);
        }
        return all;
    }
};

}  // namespace lumeno
