#include <chrono>
#include <mutex>

#include "platform/platform.h"

namespace tesselo::platform {
namespace {

std::mutex gClockMutex;
std::function<DWORD()>& Clock() {
    static std::function<DWORD()> clock;
    return clock;
}

}  // namespace

void SetMillisecondClock(std::function<DWORD()> clock) {
    std::lock_guard<std::mutex> lock(gClockMutex);
    Clock() = std::move(clock);
}

}  // namespace tesselo::platform

DWORD timeGetTime() {
    using namespace tesselo::platform;
    std::function<DWORD()> clock;
    {
        std::lock_guard<std::mutex> lock(gClockMutex);
        clock = Clock();
    }
    if (clock) {
        return clock();
    }
    auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
    // Truncation to 32 bits is the wrap-around of the multimedia timer.
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}
