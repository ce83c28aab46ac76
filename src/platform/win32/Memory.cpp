/*
 * Keeps one replaceable hook, asked with an allocation's kind and size whether it must fail; with
 * no hook set, nothing is refused.
 */
#include "platform/platform.h"

namespace tesselo::platform {
namespace {

std::function<bool(Allocation, size_t)>& FailureHook() {
    static std::function<bool(Allocation, size_t)> hook;
    return hook;
}

}  // namespace

void SetAllocationFailure(std::function<bool(Allocation kind, size_t bytes)> hook) {
    FailureHook() = std::move(hook);
}

bool AllocationRefused(Allocation kind, size_t bytes) {
    const auto& hook = FailureHook();
    return hook && hook(kind, bytes);
}

}  // namespace tesselo::platform
