// The statuses every member returns: 0 for success, a negative code otherwise.
#pragma once

#include "platform/platform.h"

namespace tesselo::protocol {

constexpr LONG kStatusOk = 0;
constexpr LONG kStatusLinkFailed = -100001;        // the camera link failed
constexpr LONG kStatusNoCamera = -100002;          // no camera found, or the search cancelled
constexpr LONG kStatusCancelled = -100005;         // transfer cancelled by the user
constexpr LONG kStatusNotAvailable = -100007;      // not available for this feature
constexpr LONG kStatusInvalidArgument = -100008;   // invalid argument or host record
constexpr LONG kStatusOutOfMemory = -100009;       // an allocation failed
constexpr LONG kStatusUnexpectedReply = -100016;   // a reply that cannot be used
constexpr LONG kStatusReplyTimeout = -100038;      // inside the transport only
constexpr LONG kStatusCameraResultBase = -101000;  // minus the camera's result word 1..999

}  // namespace tesselo::protocol
