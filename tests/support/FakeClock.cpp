/*
 * Each read returns the present value and then steps it, so the defaults give 1000, 1001, 1002;
 * destruction uninstalls the callback, which holds this object's address.
 */
#include "FakeClock.h"

namespace tesselo::testing {

FakeClock::FakeClock(DWORD start, DWORD step) : now_(start), step_(step) {
    platform::SetMillisecondClock([this] {
        DWORD reading = now_;
        now_ += step_;
        ++reads_;
        return reading;
    });
}

FakeClock::~FakeClock() {
    platform::SetMillisecondClock({});
}

}  // namespace tesselo::testing
