#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/platform.h"

namespace tesselo::platform {
namespace {

// One installed clock, never changed once published. timeGetTime reads the current one
// through an atomic pointer, with no lock and no copy of the function: a wait spins on
// it, and a read must cost neither a lock nor an allocation. A holder is never freed,
// since a reader on another thread may still be inside it; each keeps the one installed
// before it, so all stay reachable to the end of the process.
struct ClockHolder {
    std::function<DWORD()> read;
    const ClockHolder* previous;
};

std::atomic<const ClockHolder*> gCurrentClock{nullptr};
std::mutex gInstallMutex;
const ClockHolder* gNewestHolder = nullptr;  // guarded by gInstallMutex

}  // namespace

void SetMillisecondClock(std::function<DWORD()> clock) {
    std::lock_guard<std::mutex> lock(gInstallMutex);
    if (!clock) {
        gCurrentClock.store(nullptr, std::memory_order_release);
        return;
    }
    gNewestHolder = new ClockHolder{std::move(clock), gNewestHolder};
    gCurrentClock.store(gNewestHolder, std::memory_order_release);
}

}  // namespace tesselo::platform

DWORD timeGetTime() {
    using namespace tesselo::platform;
    if (const ClockHolder* clock = gCurrentClock.load(std::memory_order_acquire)) {
        return clock->read();
    }
    auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
    // Truncation to 32 bits is the wrap-around of the multimedia timer.
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}
