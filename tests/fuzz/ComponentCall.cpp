#include "ComponentCall.h"

namespace tesselo::fuzz {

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
        // 0 fails nothing; n fails the n-th allocation of the call.
        const size_t failing = setup & 0x0F;
        size_t allocations = 0;
        platform::SetAllocationFailure(
            [&](platform::Allocation, size_t) { return ++allocations == failing; });
        HostRecords host;
        call(control, host);
        platform::SetAllocationFailure({});
    }
    CheckNothingLeft(taskBefore, globalBefore);
}

}  // namespace tesselo::fuzz
