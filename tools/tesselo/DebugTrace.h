// --debug: what a bug report needs. Every member call with its arguments and status, and
// every exchange with the camera (seen through the platform's device trace, so that every
// binding is traced alike), timestamped, with command and reply in hex and their headers
// decoded.
#pragma once

#include <string>

#include "Automation.h"

namespace tesselo::cli {

// Starts the trace on `control` and on the device calls, into `logFile` (stderr when empty).
// False, with `error` set, when the file cannot be opened.
bool StartDebugTrace(Control& control, const std::string& logFile, std::string* error);
// Stops both traces and closes the file.
void StopDebugTrace(Control& control);

}  // namespace tesselo::cli
