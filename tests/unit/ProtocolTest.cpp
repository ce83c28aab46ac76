#include <gtest/gtest.h>

#include <cstring>

#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"
#include "protocol/ReplyView.h"
#include "protocol/StatusCodes.h"

using namespace tesselo::protocol;

namespace {

WORD AsItLies(BYTE high, BYTE low) {
    const BYTE bytes[2] = {high, low};
    WORD word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

TEST(CommandHeaderTest, WritesLengthVersionCommandAndZeroResult) {
    BYTE buffer[16];
    std::memset(buffer, 0xAA, sizeof buffer);
    BuildCommandHeader(buffer, 0x0114, 0x0142);
    const BYTE expected[12] = {0x00, 0x00, 0x01, 0x10, 0x01, 0, 0, 0, 0x01, 0x42, 0, 0};
    EXPECT_EQ(0, std::memcmp(buffer, expected, 12));
    EXPECT_EQ(0xAA, buffer[12]) << "nothing after the header is touched";
}

TEST(StatusFromResultTest, MapsWordsAsTheyLieInTheReply) {
    struct Case {
        BYTE high, low;
        LONG status;
    } cases[] = {
        {0x00, 0x00, 0},       {0x00, 0x01, -101001}, {0x00, 0x03, -101003}, {0x03, 0xE7, -101999},
        {0x03, 0xE8, -100016}, {0xFF, 0xFF, -100016}, {0x80, 0x00, -100016}, {0x00, 0x0C, -101012},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, StatusFromResult(AsItLies(c.high, c.low)))
            << std::hex << int(c.high) << " " << int(c.low);
    }
}

TEST(ByteOrderTest, ReadsAndWritesBigEndianAtAnOffset) {
    BYTE buffer[8] = {};
    WriteBE32(buffer, 1, 0x01020304);
    WriteBE16(buffer, 5, 0xA0B0);
    const BYTE expected[8] = {0, 1, 2, 3, 4, 0xA0, 0xB0, 0};
    EXPECT_EQ(0, std::memcmp(buffer, expected, 8));
    EXPECT_EQ(0x01020304u, ReadBE32(buffer, 1));
    EXPECT_EQ(0xA0B0, ReadBE16(buffer, 5));
}

TEST(ReplyViewTest, NeverReadsPastTheBytesThatArrived) {
    const BYTE bytes[6] = {1, 2, 3, 4, 5, 6};
    ReplyView view(bytes, sizeof bytes);
    EXPECT_EQ(0x03040506u, view.BE32(2).value());
    EXPECT_FALSE(view.BE32(3).has_value());
    EXPECT_FALSE(view.BE16(SIZE_MAX - 1).has_value()) << "offsets do not wrap around";
    EXPECT_TRUE(view.Holds(6, 0));
    EXPECT_FALSE(view.Holds(7, 0));
    BYTE out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(view.CopyOut(4, out, 4));
    EXPECT_EQ(9, out[0]) << "a refused copy writes nothing";
    EXPECT_EQ(2u, view.Remaining(4));
    EXPECT_EQ(0u, view.Remaining(10));
}

}  // namespace
