// A millisecond clock that advances on every read, installed as the source of timeGetTime
// for its lifetime: waits and time-outs cost no real time and can be measured.
#pragma once

#include "platform/platform.h"

namespace tesselo::testing {

class FakeClock {
  public:
    explicit FakeClock(DWORD start = 1000, DWORD step = 1);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    // The time now, without advancing it.
    DWORD Now() const { return now_; }
    void Set(DWORD now) { now_ = now; }
    DWORD Reads() const { return reads_; }

  private:
    DWORD now_;
    DWORD step_;
    DWORD reads_ = 0;
};

}  // namespace tesselo::testing
