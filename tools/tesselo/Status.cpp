/*
 * Turns a status number into words for messages and into the exit status of the process. Both
 * first look for the named codes and then let CameraResultOf pick out the range that carries a
 * camera result word. WorseExit merges the exit statuses of a batch by rank, not by number.
 */
#include "Status.h"

#include <array>
#include <cstdio>

namespace tesselo::cli {
namespace {

// The virtual camera's result words, as camera/README.md names them; index = word.
constexpr std::array<const char*, 15> kResultWords = {
    "success",
    "unknown command",
    "request of the wrong size",
    "a value the command does not accept",
    "no such file",
    "already exists",
    "the store is full",
    "past the end of the parameter memory",
    "folder not empty",
    "not possible now",
    "write protected",
    "read only",
    "the camera is busy",
    "an upload piece out of order",
    "unknown protocol version",
};

}  // namespace

// Accepts -101001 to -101999 and gives 1 to 999: -101004 becomes 4. The base itself, -101000,
// would mean result 0 and is not accepted, so a value found here is a refusal.
std::optional<int> CameraResultOf(LONG status) {
    if (status <= kCameraResultBase - 1 && status >= kCameraResultBase - 999) {
        return static_cast<int>(kCameraResultBase - status);
    }
    return std::nullopt;
}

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
            return "reply time-out inside the transport";
        default:
            break;
    }
    if (auto result = CameraResultOf(status)) {
        // Words past the table still get a text: -101077 gives "camera result 77".
        if (*result < static_cast<int>(kResultWords.size())) {
            return kResultWords[static_cast<std::size_t>(*result)];
        }
        return "camera result " + std::to_string(*result);
    }
    char text[64];
    // The cast prints a negative status as its two's complement bits, so -1 shows as 0xFFFFFFFF.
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
    // Named codes without a case above, such as out of memory or a reply time-out, lie outside the
    // camera's range and end as the generic failure.
    return CameraResultOf(status) ? kExitRefused : kExitFailure;
}

// The table is indexed by exit status and holds its rank. For 3 (no camera) and 5 (refused) the
// ranks are 4 and 3, so 3 wins although 5 is the larger number. A new exit status needs an entry
// here and a wider bound below.
int WorseExit(int a, int b) {
    // Cancelled outranks everything: the user stopped the batch. Otherwise the camera's
    // own verdicts (no camera, link, refusal) tell more than a generic failure.
    static constexpr int kRank[] = {0, 1, 2, 4, 5, 3, 6};
    // A status outside the table ranks as a generic failure; on a tie the first argument is kept.
    auto rank = [](int exit) { return exit >= 0 && exit <= 6 ? kRank[exit] : 1; };
    return rank(b) > rank(a) ? b : a;
}

}  // namespace tesselo::cli
