#pragma once

#include <cstdint>

namespace lumeno {

// The camera's verdict in the last word of every reply header. The numbers
// are this camera's own; 12 is the one value the host treats specially (busy,
// retried), so no failure ever uses it.
enum class ResultWord : std::uint16_t {
    kOk = 0,
    kUnknownCommand = 1,
    kBadLength = 2,     // the request's size does not fit the command
    kBadParameter = 3,  // a field holds a value the command does not accept
    kNotFound = 4,      // no such file, folder, drive, tag, feature or system file
    kAlreadyExists = 5,
    kStoreFull = 6,
    kOutOfRange = 7,  // parameter memory offset or size past its end
    kNotEmpty = 8,    // a folder still holds files or folders
    kWrongState = 9,  // e.g. a capture while a time-lapse is running
    kWriteProtected = 10,
    kReadOnly = 11,  // a feature or tag that cannot be written
    kBusy = 12,
    kUploadMismatch = 13,  // a piece that does not continue the announced upload
    kBadVersion = 14,
};

constexpr std::uint16_t ToWord(ResultWord result) {
    return static_cast<std::uint16_t>(result);
}

}  // namespace lumeno
