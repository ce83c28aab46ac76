#include "Interrupt.h"

#include <atomic>
#include <csignal>

namespace tesselo::cli {
namespace {

std::atomic<bool> interrupted{false};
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

}  // namespace tesselo::cli
