// Keeps the calling thread, and the threads it starts meanwhile, on the processor it runs on,
// so that a test knows which processor a daemon frame is sent from.
#pragma once

#include <sched.h>

#include <cstdint>

namespace tesselo::testing {

class OneProcessor {
  public:
    OneProcessor() {
        processor_ = ::sched_getcpu();
        if (processor_ < 0 || processor_ >= 254 ||
            ::sched_getaffinity(0, sizeof before_, &before_) != 0) {
            return;  // a processor no frame can name
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor_, &one);
        pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneProcessor() {
        if (pinned_) {
            ::sched_setaffinity(0, sizeof before_, &before_);
        }
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

    bool Pinned() const { return pinned_; }
    // Byte 7 of a frame sent from this processor.
    std::uint8_t Mark() const { return static_cast<std::uint8_t>(processor_ + 1); }

  private:
    int processor_ = -1;
    bool pinned_ = false;
    cpu_set_t before_{};
};

}  // namespace tesselo::testing
