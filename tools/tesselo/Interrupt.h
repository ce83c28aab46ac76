// Ctrl-C: the SIGINT handler only records the request; the progress indicator passes it on
// to the control as its cancel flag at the next call the control makes.
#pragma once

#include <cstdint>
#include <functional>

namespace tesselo::cli {

void InstallInterruptHandler();
bool InterruptRequested();
void ClearInterrupt();

// Waits `milliseconds` on the component's millisecond clock, so that the fast test clock
// (TESSELO_FAST_CLOCK) makes a wait cost nothing real; `elapsed` hears of the time passed.
// False when Ctrl-C ended the wait.
bool WaitInterruptibly(std::uint32_t milliseconds,
                       const std::function<void(std::uint32_t)>& elapsed = {});

}  // namespace tesselo::cli
