/*
 * Checks the byte-level rules of the camera protocol: how a command's header and body are written,
 * and how a reply's length, result word and list entries are read. Numbers travel big-endian, and
 * the length field leaves out its own four bytes. The cases sit on the limits, where an offset or
 * length just fits, just fails or would wrap around, because readers and writers must refuse
 * rather than touch bytes outside their buffer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"
#include "protocol/CommandWriter.h"
#include "protocol/FourCharCode.h"
#include "protocol/ListReply.h"
#include "protocol/ReplyView.h"
#include "protocol/StatusCodes.h"

using namespace tesselo::protocol;

namespace {

// Copies the two bytes without swapping them, so on a little-endian machine 03 E7 becomes 0xE703,
// just as a word read straight from a reply would.
WORD AsItLies(BYTE high, BYTE low) {
    const BYTE bytes[2] = {high, low};
    WORD word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

TEST(CommandHeaderTest, WritesLengthVersionCommandAndZeroResult) {
    BYTE buffer[16];
    std::memset(buffer, 0xAA, sizeof buffer);
    // The total length 0x0114 is written as 0x0110, four less, because the field does not count
    // itself.
    BuildCommandHeader(buffer, 0x0114, 0x0142);
    const BYTE expected[12] = {0x00, 0x00, 0x01, 0x10, 0x01, 0, 0, 0, 0x01, 0x42, 0, 0};
    EXPECT_EQ(0, std::memcmp(buffer, expected, 12));
    EXPECT_EQ(0xAA, buffer[12]) << "nothing after the header is touched";
}

TEST(StatusFromResultTest, MapsWordsAsTheyLieInTheReply) {
    // Zero is success, and 1 to 999 become -101000 minus the word: 03 E7 is 999 and gives -101999.
    // From 1000 (03 E8) upwards the status is -100016.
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
    // Offsets 1 and 5 are odd on purpose, so the access must work unaligned and leave bytes 0 and
    // 7 alone.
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
    // SIZE_MAX - 1 plus two bytes wraps to 0, which a plain sum compared with the size would let
    // through.
    EXPECT_FALSE(view.BE16(SIZE_MAX - 1).has_value()) << "offsets do not wrap around";
    EXPECT_TRUE(view.Holds(6, 0));
    EXPECT_FALSE(view.Holds(7, 0));
    BYTE out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(view.CopyOut(4, out, 4));
    EXPECT_EQ(9, out[0]) << "a refused copy writes nothing";
    EXPECT_EQ(2u, view.Remaining(4));
    EXPECT_EQ(0u, view.Remaining(10));
}

TEST(FourCharCodeTest, FirstCharacterInTheMostSignificantByte) {
    static_assert(FourCharCode("eras") == 0x65726173u);
    static_assert(FourCharCode("ZELK") == 0x5A454C4Bu);
    // These are checked when the file compiles. The last one shows that 0xFF000001 turns negative
    // as a signed value.
    static_assert(FourCharLong("\xFF\x00\x00\x01") == -16777215);
}

// The writer keeps the header true to the command, the spare bytes zero, and refuses any write
// past the command's room; a spoiled writer never runs.
TEST(CommandWriterTest, HeaderFollowsTheCommandAndNothingPassesItsRoom) {
    FixedCommand<20> request(0x0142, 16);
    request.BE32(12, 0x01020304);
    const BYTE expected[16] = {0, 0, 0, 12, 1, 0, 0, 0, 0x01, 0x42, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(0, std::memcmp(request.Bytes(), expected, sizeof expected));
    request.Append32(0x05060708);
    EXPECT_EQ(20u, request.Length());
    EXPECT_EQ(16u, ReadBE32(request.Bytes(), 0));
    EXPECT_EQ(0, request.Bytes()[20] | request.Bytes()[21]) << "the spare bytes";
    EXPECT_TRUE(request.Intact());

    // Each write misses by little: 18 + 4 is 22 and 17 + 4 is 21 against a room of 20, and 9 more
    // bytes after a 12-byte header also make 21. The loop below then looks for stray bytes in the
    // body and the two spare bytes.
    struct Case {
        const char* what;
        void (*write)(CommandWriter&);
    } cases[] = {
        {"a word past the room", [](CommandWriter& w) { w.BE32(18, 1); }},
        {"bytes past the room", [](CommandWriter& w) { w.Put(17, "abcd", 4); }},
        {"an offset beyond it", [](CommandWriter& w) { w.Room(SIZE_MAX, 1); }},
        {"a length beyond it", [](CommandWriter& w) { w.SetLength(21); }},
        {"a length inside the header", [](CommandWriter& w) { w.SetLength(11); }},
        {"growing past it", [](CommandWriter& w) { w.AppendRoom(9); }},
    };
    for (const Case& c : cases) {
        FixedCommand<20> writer(7);
        c.write(writer);
        EXPECT_FALSE(writer.Intact()) << c.what;
        for (size_t i = 12; i < 22; ++i) {
            EXPECT_EQ(0, writer.Bytes()[i]) << c.what << " wrote at " << i;
        }
    }
    // A 12-byte header and two spare bytes need 14.
    BYTE small[13] = {};
    EXPECT_FALSE(CommandWriter(7, small, sizeof small).Intact()) << "no room for the spare bytes";
    EXPECT_FALSE(CommandWriter(7, nullptr, 100).Intact());
}

// A reply is what its length field states, cut to the bytes that arrived.
TEST(StatedReplyTest, TheLengthFieldAndTheArrivalBothEndTheReply) {
    // The stated size is the field plus 4, capped at what arrived, and entries begin at byte 16. A
    // field of 14 gives 18 bytes and one two-byte entry; 100 is capped at 24 and gives four.
    // 0xFFFFFFFF plus 4 must not wrap to 3.
    struct Case {
        DWORD lengthField;
        size_t arrived;
        size_t stated;
        size_t twoByteEntries;  // ListCount with a count of 100
    } cases[] = {
        {8, 24, 12, 0}, {12, 24, 16, 0}, {14, 24, 18, 1}, {100, 24, 24, 4}, {0xFFFFFFFF, 24, 24, 4},
    };
    for (const Case& c : cases) {
        BYTE bytes[24] = {};
        WriteBE32(bytes, 0, c.lengthField);
        WriteBE32(bytes, 12, 100);
        const ReplyView arrived(bytes, c.arrived);
        EXPECT_EQ(c.stated, StatedReply(arrived).Size()) << c.lengthField;
        EXPECT_EQ(c.twoByteEntries, ListCount(arrived, 2)) << c.lengthField;
    }
    BYTE three[3] = {};
    EXPECT_EQ(0u, StatedReply(ReplyView(three, 3)).Size()) << "no length field, no reply";
    // From byte 16 there are 24 bytes, less than a 40-byte entry but enough for its 4-byte tag.
    // With 19 bytes only three are left, so nothing counts.
    BYTE tags[40] = {};
    WriteBE32(tags, 0, 36);
    EXPECT_EQ(1u, EntriesWithin(ReplyView(tags, 40), 40, 4)) << "a tag is enough";
    EXPECT_EQ(0u, EntriesWithin(ReplyView(tags, 19), 40, 4));
}

}  // namespace
