/*
 * Derives the camera's time by adding a stored offset to a running time source. Set changes only
 * that offset, and reading clamps the sum without altering it.
 */
#include "camera/CameraClock.h"

#include <algorithm>
#include <chrono>

namespace lumeno {

namespace {

// The camera cannot show a time outside its year window; it stops at the ends.
constexpr std::int64_t kFirstSecond = 0;          // 1970-01-01 00:00:00
constexpr std::int64_t kLastSecond = 3155759999;  // 2069-12-31 23:59:59

}  // namespace

CameraClock::CameraClock(TimeSource source) : source_(std::move(source)) {
    if (!source_) {
        source_ = [] {
            return static_cast<std::int64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count());
        };
    }
}

std::int64_t CameraClock::NowSeconds() const {
    return std::clamp(source_() + offset_, kFirstSecond, kLastSecond);
}

CameraDateTime CameraClock::Now() const {
    return CameraDateTime::FromSeconds(NowSeconds());
}

void CameraClock::Set(const CameraDateTime& when) {
    // If the source says 1000 when the clock is set to second 5000, the offset is 4000, and at
    // source 1060 the clock reads 5060. The date is not validated here.
    offset_ = when.ToSeconds() - source_();
    wasSet_ = true;
}

}  // namespace lumeno
