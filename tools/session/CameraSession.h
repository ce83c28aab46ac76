// One camera session through the control's IDispatch, by member name, with record addresses
// passed as numbers as the host framework passes them. The same source runs in the Win32
// host under Wine (against LUMENO.sys) and in the POSIX host (against the in-process
// driver), and prints the same canonical transcript on both when the camera's clock stands
// still: the Wine suite compares the two.
#pragma once

#include "platform/platform.h"

namespace tesselo::session {

// Prints one line per call on standard output; false when a call could not be made.
bool RunCameraSession(IDispatch* control);

}  // namespace tesselo::session
