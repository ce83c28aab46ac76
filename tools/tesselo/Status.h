// The control's status codes as the host reads them, their meanings, and the exit status of
// the command that met them.
#pragma once

#include <optional>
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

// The camera's result word n behind a status of -101000 - n, if it is one.
std::optional<int> CameraResultOf(LONG status);
// In words: "no camera found", "no such file", "already exists", "camera result 77", ...
std::string StatusMeaning(LONG status);
// The words with the number after them: "no such file (-101004)".
std::string DescribeStatus(LONG status);
int ExitCodeFor(LONG status);
// The exit status a batch ends with when it met both: the worse of the two.
int WorseExit(int a, int b);

}  // namespace tesselo::cli
