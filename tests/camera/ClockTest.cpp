/*
 * Checks the camera's date and time through command 113, which sets them, and command 112, which
 * reads them back. Both carry two BCD words, 00 MM DD YY and 00 HH MM SS. Advance moves the time
 * underneath, so each expected reply is the set or starting time plus the seconds advanced.
 */
#include "CameraTestSupport.h"

#include <gtest/gtest.h>

namespace lumeno::testing {
namespace {

// The length 16 counts what follows the length word: the other 8 header bytes and 8 bytes of data.
Bytes ClockReply(std::initializer_list<std::uint8_t> data) {
    return Joined({HeaderOf(112, kOk, 16), Bytes(data)});
}

TEST(Clock, ReadsInBcdAndTicks) {
    TestCamera test;
    EXPECT_EQ(test.Send(Request(112)),
              ClockReply({0x00, 0x05, 0x17, 0x04, 0x00, 0x12, 0x34, 0x56}));
    // 61 seconds carry into the minute: 12:34:56 becomes 12:35:57.
    test.Advance(61);
    EXPECT_EQ(test.Send(Request(112)),
              ClockReply({0x00, 0x05, 0x17, 0x04, 0x00, 0x12, 0x35, 0x57}));
}

TEST(Clock, SetThenTicksAcrossTheYear) {
    TestCamera test;
    EXPECT_EQ(test.Send(Request(113).U32(0x00123105).U32(0x00235958)), HeaderOf(113, kOk));
    EXPECT_EQ(test.Send(Request(112)),
              ClockReply({0x00, 0x12, 0x31, 0x05, 0x00, 0x23, 0x59, 0x58}));
    test.Advance(2);
    EXPECT_EQ(test.Send(Request(112)),
              ClockReply({0x00, 0x01, 0x01, 0x06, 0x00, 0x00, 0x00, 0x00}));
}

// Two-digit years run from 70, meaning 1970, to 69, meaning 2069.
TEST(Clock, YearWindowAndItsEnd) {
    TestCamera test;
    test.Send(Request(113).U32(0x00010270).U32(0x00000001));  // 1970-01-02
    EXPECT_EQ(test.Send(Request(112)),
              ClockReply({0x00, 0x01, 0x02, 0x70, 0x00, 0x00, 0x00, 0x01}));
    test.Send(Request(113).U32(0x00123169).U32(0x00235959));  // 2069-12-31 23:59:59
    test.Advance(10);
    // The clock cannot leave its window: it stops at the last second.
    EXPECT_EQ(test.Send(Request(112)),
              ClockReply({0x00, 0x12, 0x31, 0x69, 0x00, 0x23, 0x59, 0x59}));
}

TEST(Clock, RefusesImpossibleTimes) {
    const std::pair<std::uint32_t, std::uint32_t> refused[] = {
        {0x00130105, 0x00000000},  // month 13
        {0x00000105, 0x00000000},  // month 0
        {0x00013205, 0x00000000},  // day 32
        {0x00023105, 0x00000000},  // 31 February
        {0x00022905, 0x00000000},  // 29 February 2005
        {0x00010105, 0x00240000},  // hour 24
        {0x00010105, 0x00006000},  // minute 60
        {0x00010105, 0x00000060},  // second 60
        {0x0001011A, 0x00000000},  // not a BCD digit
    };
    for (const auto& [date, time] : refused) {
        TestCamera test;
        EXPECT_EQ(test.Send(Request(113).U32(date).U32(time)),
                  HeaderOf(113, Word16(ResultWord::kBadParameter)))
            << std::hex << date << " " << time;
        // A refused set must also leave the clock unmarked, not just return an error.
        EXPECT_FALSE(test.camera.Clock().WasSet());
    }
    TestCamera leap;
    EXPECT_EQ(ResultOf(leap.Send(Request(113).U32(0x00022904).U32(0))), kOk);  // 29 February 2004
}

}  // namespace
}  // namespace lumeno::testing
