// The host's side of the device daemon (frames in driver/README.md): the driver that
// CreateFileA falls through to, and how a reply's header is read, apart from the socket so
// that it can be checked against any bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace tesselo::platform {

enum class DaemonReplyCheck {
    kSuccess,          // the request was served; the payload follows
    kLookAhead,        // a write was served; the state block and the read's bytes follow
    kLookAheadClosed,  // as kLookAhead, and the handle then closed and held ahead
    kHeldAhead,        // a close was served, and the device is held ahead for the next open
    kTakenBack,        // the hold ahead went to another host's open before this first request
    kRefused,          // the daemon said no; the connection stays good
    kBroken,  // the bytes break the frame rules: the connection is not to be trusted further
};

// Checks the `size` bytes of `header` (a whole reply header is 16) as the reply to a request
// of `requestType` whose caller has room for `capacity` payload bytes, and sets
// *payloadSize to the bytes that follow the header. A refusal carries no payload; a payload
// beyond `capacity` is broken, never a write past the caller's buffer. Byte 6 set is broken
// unless `aheadAsked` (a write's look-ahead and the close after it, a close's hold ahead) and
// the request was served: a look-ahead holds the 8-byte state block and at most 65,540 bytes,
// a hold ahead nothing; 3, a look-ahead with the close made, only on a write's reply.
// The taken-back status, with nothing after it, answers only a first request on a hold ahead
// (`onHoldAhead`).
DaemonReplyCheck CheckDaemonReply(const BYTE* header, size_t size, BYTE requestType, DWORD capacity,
                                  DWORD* payloadSize, bool aheadAsked = false,
                                  bool onHoldAhead = false);

// The driver of a device name with no installed driver: the process's one link to the daemon,
// or null when the fall-through is off.
std::shared_ptr<DeviceDriver> DaemonDeviceFor(const std::string& name);

}  // namespace tesselo::platform
