// The control's status codes as the host reads them, their meanings, and the exit status of
// the command that met them.
#pragma once

#include <string>

#include "platform/platform.h"

namespace tesselo::cli {

inline constexpr LONG kOk = 0;
inline constexpr LONG kLinkFailed = -100001;
inline constexpr LONG kNoCamera = -100002;
inline constexpr LONG kCancelled = -100005;
inline constexpr LONG kNotAvailable = -100007;
inline constexpr LONG kInvalidArgument = -100008;
inline constexpr LONG kOutOfMemory = -100009;
inline constexpr LONG kUnexpectedReply = -100016;
inline constexpr LONG kReplyTimeout = -100038;
inline constexpr LONG kCameraResultBase = -101000;

// Exit statuses: distinct for what a script wants to tell apart.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // anything else: a local file, an unexpected reply...
inline constexpr int kExitUsage = 2;    // bad command line, or arguments the control refused
inline constexpr int kExitNoCamera = 3;
inline constexpr int kExitLinkFailed = 4;
inline constexpr int kExitRefused = 5;  // the camera answered with a non-zero result word
inline constexpr int kExitCancelled = 6;

// "no camera found", "the camera refused the command (result 4)", ...
std::string StatusMeaning(LONG status);
// "no camera found (-100002)"
std::string DescribeStatus(LONG status);
int ExitCodeFor(LONG status);

}  // namespace tesselo::cli
