/*
 * Checks conversions between camera wire bytes and host records: the BCD clock, feature values and
 * tagged reply entries. Clock and feature values are tested in both directions against literal
 * bytes, so a layout change on either side shows up. Feature records come back as task memory that
 * the test frees, while tagged entries are read at a byte offset into a reply view.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ScriptedDevice.h"
#include "protocol/ReplyView.h"
#include "records/CameraDateTime.h"
#include "records/FeatureValue.h"
#include "records/TaggedValue.h"

using namespace tesselo::records;
using tesselo::testing::Bytes;
using tesselo::testing::operator+;

namespace {

TEST(CameraDateTimeTest, BcdAndTheYearWindow) {
    // Digits are not checked: 0x1A gives 1 * 10 + 10 = 20 rather than an error.
    EXPECT_EQ(20, BcdToBinary(0x1A));
    EXPECT_EQ(99, BcdToBinary(0x99));
    EXPECT_EQ(0x59, BinaryToBcd(59));
    EXPECT_EQ(0x05, BinaryToBcd(5));
    // Two-digit years pivot at 70: 0x69 is still 2069, while 0x70 is 1970.
    struct Case {
        BYTE bcd;
        WORD year;
    } years[] = {{0x69, 2069}, {0x70, 1970}, {0x00, 2000}, {0x05, 2005}, {0x99, 1999}};
    for (const auto& c : years) {
        EXPECT_EQ(c.year, YearFromBcd(c.bcd)) << int(c.bcd);
    }
}

TEST(CameraDateTimeTest, DecodesAndEncodesTheClockBytes) {
    // Month, day and year sit in bytes 1 to 3, the time in bytes 5 to 7. Bytes 0 and 4 hold junk
    // here because decoding must ignore them; encoding writes them as zero.
    const BYTE clock[8] = {0xEE, 0x06, 0x03, 0x99, 0x77, 0x14, 0x25, 0x36};
    CameraDateTime time = DecodeCameraClock(clock);
    EXPECT_EQ((std::vector<WORD>{1999, 6, 3, 14, 25, 36, 0}),
              (std::vector<WORD>{time.year, time.month, time.day, time.hour, time.minute,
                                 time.second, time.reserved}));
    BYTE encoded[8];
    EncodeCameraClock(CameraDateTime{2005, 12, 31, 23, 59, 58, 0}, encoded);
    EXPECT_EQ((Bytes{0x00, 0x12, 0x31, 0x05, 0x00, 0x23, 0x59, 0x58}), Bytes(encoded, encoded + 8));
    EncodeCameraClock(CameraDateTime{1970, 1, 2, 0, 0, 1, 0}, encoded);
    EXPECT_EQ((Bytes{0x00, 0x01, 0x02, 0x70, 0x00, 0x00, 0x00, 0x01}), Bytes(encoded, encoded + 8));
}

TEST(CameraDateTimeTest, ValidatesEveryField) {
    // 31 February passes because the day's range is 1 to 31 whatever the month.
    const CameraDateTime good{2005, 2, 31, 23, 59, 59, 0};
    EXPECT_TRUE(IsValidCameraClock(good));
    auto with = [&](auto change) {
        CameraDateTime t = good;
        change(t);
        return IsValidCameraClock(t);
    };
    EXPECT_FALSE(with([](auto& t) { t.year = 1969; }));
    EXPECT_FALSE(with([](auto& t) { t.year = 2070; }));
    EXPECT_FALSE(with([](auto& t) { t.month = 0; }));
    EXPECT_FALSE(with([](auto& t) { t.month = 13; }));
    EXPECT_FALSE(with([](auto& t) { t.day = 0; }));
    EXPECT_FALSE(with([](auto& t) { t.day = 32; }));
    EXPECT_FALSE(with([](auto& t) { t.hour = 24; }));
    EXPECT_FALSE(with([](auto& t) { t.minute = 60; }));
    EXPECT_FALSE(with([](auto& t) { t.second = 60; }));
    EXPECT_FALSE(with([](auto& t) { t.reserved = 1; }));
}

TEST(FeatureValueTest, BuildsRecordsSizedByKind) {
    const Bytes wire = {0x00, 0x00, 0x25, 0x80, 5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                        17,   18,   19,   20,   21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    struct Case {
        DWORD kind;
        // Sizes include 8 bytes of code and kind, leaving values of 4, 16 and 32 bytes.
        size_t size;
    } cases[] = {{1, 12}, {5, 12}, {7, 24}, {8, 40}};
    for (const auto& c : cases) {
        FeatureValue* record = BuildFeatureValue(0x62617564, c.kind, wire.data());
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(c.size, tesselo::platform::TaskMemSize(record));
        EXPECT_EQ(0x62617564, record->code);
        EXPECT_EQ(static_cast<LONG>(c.kind), record->kind);
        // A four-byte value becomes a host integer (big-endian 0x00002580 is 9600); longer ones
        // keep their wire bytes.
        if (c.size == 12) {
            EXPECT_EQ(9600u, record->value.number);
        } else {
            EXPECT_EQ(0, std::memcmp(record->value.bytes, wire.data(), c.size - 8));
        }
        BYTE back[32];
        EXPECT_EQ(c.size - 8, WriteWireValue(*record, back));
        EXPECT_EQ(0, std::memcmp(back, wire.data(), c.size - 8)) << "the wire form comes back";
        CoTaskMemFree(record);
    }
}

TEST(TaggedValueTest, ReadsOnlyEntriesThatArrivedWhole) {
    // The text entry takes 4 + 4 + 32 = 40 bytes, so the integer entry starts at offset 40.
    Bytes reply = tesselo::testing::Words({0x76646964, 8}) + tesselo::testing::Text("VENDOR", 32) +
                  tesselo::testing::Words({0x73657266, 1, 7});
    tesselo::protocol::ReplyView view(reply.data(), reply.size());
    auto text = ReadTaggedValue(view, 0);
    ASSERT_TRUE(text);
    EXPECT_EQ(0x76646964u, text->tag);
    EXPECT_EQ(8u, text->kind);
    EXPECT_EQ(0, std::memcmp(text->value, "VENDOR", 6));
    auto number = ReadTaggedValue(view, 40);
    ASSERT_TRUE(number) << "an integer needs only its 4 bytes";
    EXPECT_EQ(7u, number->Integer());
    // From 44, the words 1 and 7 would serve as tag and kind, leaving no bytes for a value.
    EXPECT_FALSE(ReadTaggedValue(view, 44));
    // One byte short of the 40 that the text entry needs.
    Bytes cut(reply.begin(), reply.begin() + 39);
    EXPECT_FALSE(ReadTaggedValue(tesselo::protocol::ReplyView(cut.data(), cut.size()), 0));
}

}  // namespace
