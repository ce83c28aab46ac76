/*
 * Turns SIGINT into a flag that waits poll, so the program can stop in its own time. The flag
 * stays set until ClearInterrupt, and until then WaitInterruptibly returns false at once.
 */
#include "Interrupt.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "platform/platform.h"

namespace tesselo::cli {
namespace {

std::atomic<bool> interrupted{false};
// A signal handler may only touch atomics that are lock-free.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
    interrupted.store(true);
}

}  // namespace

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

bool InterruptRequested() {
    return interrupted.load();
}
void ClearInterrupt() {
    interrupted.store(false);
}

bool WaitInterruptibly(std::uint32_t milliseconds,
                       const std::function<void(std::uint32_t)>& elapsed) {
    static const bool fastClock = std::getenv("TESSELO_FAST_CLOCK") != nullptr &&
                                  std::atoi(std::getenv("TESSELO_FAST_CLOCK")) != 0;
    DWORD start = timeGetTime();
    DWORD reported = 0;
    while (!InterruptRequested()) {
        // Unsigned subtraction stays right when the millisecond counter wraps.
        DWORD passed = timeGetTime() - start;
        // Reports about once a second and again at the end: a 2500 ms wait reports near 1000, 2000
        // and 2500.
        if (elapsed && (passed - reported >= 1000 || passed >= milliseconds)) {
            reported = passed;
            elapsed(passed);
        }
        if (passed >= milliseconds) {
            return true;
        }
        if (!fastClock) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return false;
}

}  // namespace tesselo::cli
