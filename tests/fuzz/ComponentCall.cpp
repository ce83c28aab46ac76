#include "ComponentCall.h"

namespace tesselo::fuzz {

namespace {

constexpr size_t kHostMemory = size_t{16} << 20;

}  // namespace

void RunComponentCall(FuzzInput& input,
                      const std::function<void(CTesseloCtrl&, HostRecords&)>& call) {
    const size_t taskBefore = platform::LiveTaskMemBlocks();
    const size_t globalBefore = platform::LiveGlobalBlocks();
    {
        FuzzSession session(input);
        const BYTE setup = input.Byte();
        CTesseloCtrl control;
        if ((setup & 0x80) != 0) {
            control.Connect(TRUE);
        }
        // 0 fails nothing; n fails the n-th allocation of the call. Like a 32-bit host, the
        // fuzz host has bounded memory: what a reply's sizes claim beyond it is refused.
        const size_t failing = setup & 0x0F;
        size_t allocations = 0;
        platform::SetAllocationFailure([&](platform::Allocation, size_t bytes) {
            return ++allocations == failing || bytes > kHostMemory;
        });
        HostRecords host;
        call(control, host);
        platform::SetAllocationFailure({});
    }
    CheckNothingLeft(taskBefore, globalBefore);
}

}  // namespace tesselo::fuzz
