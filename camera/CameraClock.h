#pragma once

#include "camera/CameraDateTime.h"

#include <cstdint>
#include <functional>

namespace lumeno {

// The camera's real-time clock: it ticks with a time source (seconds since
// 1970) and keeps only the offset that the last setting made, so a test that
// injects the source controls both the clock and everything stamped with it.
class CameraClock {
  public:
    using TimeSource = std::function<std::int64_t()>;

    // An empty source means the host system's clock.
    explicit CameraClock(TimeSource source = {});

    CameraDateTime Now() const;
    std::int64_t NowSeconds() const;
    void Set(const CameraDateTime& when);
    bool WasSet() const { return wasSet_; }

  private:
    TimeSource source_;
    std::int64_t offset_ = 0;
    bool wasSet_ = false;
};

}  // namespace lumeno
