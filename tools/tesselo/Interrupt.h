// Ctrl-C: the SIGINT handler only records the request; the progress indicator passes it on
// to the control as its cancel flag at the next call the control makes.
#pragma once

namespace tesselo::cli {

void InstallInterruptHandler();
bool InterruptRequested();
void ClearInterrupt();

}  // namespace tesselo::cli
