#include "Status.h"

#include <cstdio>

namespace tesselo::cli {

std::string StatusMeaning(LONG status) {
    switch (status) {
        case kOk:
            return "success";
        case kLinkFailed:
            return "the camera link failed";
        case kNoCamera:
            return "no camera found";
        case kCancelled:
            return "transfer cancelled by the user";
        case kNotAvailable:
            return "not available for this feature";
        case kInvalidArgument:
            return "invalid argument";
        case kOutOfMemory:
            return "out of memory";
        case kUnexpectedReply:
            return "unexpected reply";
        case kReplyTimeout:
            return "reply time-out";
        default:
            break;
    }
    if (status <= kCameraResultBase - 1 && status >= kCameraResultBase - 999) {
        return "the camera refused the command (result " +
               std::to_string(kCameraResultBase - status) + ")";
    }
    char text[64];
    std::snprintf(text, sizeof text, "unknown status (0x%08X)", static_cast<unsigned>(status));
    return text;
}

std::string DescribeStatus(LONG status) {
    return StatusMeaning(status) + " (" + std::to_string(status) + ")";
}

int ExitCodeFor(LONG status) {
    switch (status) {
        case kOk:
            return kExitOk;
        case kNoCamera:
            return kExitNoCamera;
        case kLinkFailed:
            return kExitLinkFailed;
        case kCancelled:
            return kExitCancelled;
        case kInvalidArgument:
            return kExitUsage;
        default:
            break;
    }
    if (status <= kCameraResultBase - 1 && status >= kCameraResultBase - 999) {
        return kExitRefused;
    }
    return kExitFailure;
}

}  // namespace tesselo::cli
