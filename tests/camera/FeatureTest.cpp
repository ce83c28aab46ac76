/*
 * Checks the camera's features, such as quality, zoom and owner name, through the commands that
 * list them (17), describe them (16), set them (18), and read, change and restore their defaults
 * (19, 20 and 21). Expected replies are put together with Concat from a HeaderOf header,
 * big-endian Words and zero-padded Fields, then compared byte for byte. The current value and the
 * default are kept apart: changing a default shows in the current value only after a restore.
 */
#include "CameraTestSupport.h"

#include <gtest/gtest.h>

namespace lumeno::testing {
namespace {

// Used for the size of the full list and as the first data word of each capability reply, so
// adding a feature to the default profile means changing it along with the tag list below.
constexpr std::uint32_t kFeatureCount = 13;

// Hides the helper of the same name in lumeno::testing for calls made here. Unlike that one it
// does not cut the text, which must be no longer than `size`.
Bytes Field(std::string_view text, std::size_t size) {
    Bytes field(size, 0);
    std::copy(text.begin(), text.end(), field.begin());
    return field;
}

// Each word is written into the four bytes just added at the end, in the byte order of the
// protocol.
Bytes Words(std::initializer_list<std::uint32_t> words) {
    Bytes bytes;
    for (std::uint32_t word : words) {
        bytes.resize(bytes.size() + 4);
        WriteBE32(bytes.data(), bytes.size() - 4, word);
    }
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// In a reply for one feature the value starts at 24, after the 12-byte header, the count, the tag
// and one more word.
std::uint32_t ValueOf(TestCamera& test, const char (&code)[5]) {
    return Word(test.Send(Request(17).U32(FourCc(code))), 24);
}

TEST(Features, ListCarriesEveryFeatureWithItsValue) {
    TestCamera test;
    Bytes reply = test.Send(Request(17));
    // 12 header bytes and the count make 16, and 13 entries of 40 bytes bring the reply to 536.
    ASSERT_EQ(reply.size(), 16 + 40 * kFeatureCount);
    EXPECT_EQ(Word(reply, 12), kFeatureCount);
    // An integer fills only 4 of the 32 value bytes in its entry; the other 28 are zero.
    EXPECT_EQ(Slice(reply, 16, 40), Concat({Words({FourCc("qual"), 1, 2}), Bytes(28, 0)}));
    std::vector<std::uint32_t> tags;
    for (std::uint32_t i = 0; i < kFeatureCount; ++i) {
        tags.push_back(Word(reply, 16 + 40 * i));
    }
    EXPECT_EQ(tags,
              (std::vector<std::uint32_t>{
                  FourCc("qual"), FourCc("imsz"), FourCc("flsh"), FourCc("wbal"), FourCc("expc"),
                  FourCc("zoom"), FourCc("pwof"), FourCc("tsiz"), FourCc("tcnt"), FourCc("tldy"),
                  FourCc("ownr"), FourCc("cnam"), FourCc("ckey")}));
}

TEST(Features, CapabilityOfEachForm) {
    TestCamera test;
    // The header's length also counts the 8 header bytes after the length word, so only the
    // payload is given here.
    auto header = [](std::uint32_t payload) { return HeaderOf(16, kOk, 8 + payload); };
    // The third word tells the form: 2 for a range, 1 for a list, 3 for a single value. The range
    // ends with its lowest value, highest value and step; 0xFFFFFFEC is -20 as a signed number.
    // The payload is 12 + 32 + 12 = 56 bytes.
    EXPECT_EQ(test.Send(Request(16).U32(FourCc("expc"))),
              Concat({header(56), Words({kFeatureCount, FourCc("expc"), 2}),
                      Field("Exposure compensation", 32), Words({0xFFFFFFEC, 20, 5})}));
    // Each of the three choices takes 36 bytes, a 32-byte label and its value, which gives the
    // 108.
    EXPECT_EQ(test.Send(Request(16).U32(FourCc("qual"))),
              Concat({header(52 + 108), Words({kFeatureCount, FourCc("qual"), 1}),
                      Field("Image quality", 32), Words({3, 2}), Field("Good", 32), Words({1}),
                      Field("Better", 32), Words({2}), Field("Best", 32), Words({3})}));
    EXPECT_EQ(test.Send(Request(16).U32(FourCc("cnam"))),
              Concat({header(80), Words({kFeatureCount, FourCc("cnam"), 3}),
                      Field("Camera name", 32), Words({8}), Field("Lumeno LC-1", 32)}));
    EXPECT_EQ(test.Send(Request(16).U32(FourCc("ckey"))),
              Concat({header(64), Words({kFeatureCount, FourCc("ckey"), 3}),
                      Field("Camera key", 32), Words({7}),
                      Bytes{0x4C, 0x55, 0x4D, 0x45, 0x4E, 0x4F, 0x2D, 0x4C, 0x43, 0x2D, 0x31, 0, 0,
                            0, 0, 1}}));
    EXPECT_EQ(test.Send(Request(16).U32(FourCc("none"))),
              HeaderOf(16, Word16(ResultWord::kNotFound)));
}

TEST(Features, SetValues) {
    struct Case {
        const char* what;
        Request request;
        ResultWord result;
    };
    // Exposure compensation runs from -20 to 20 in steps of 5. 0xFFFFFFF1 is -15 and fits, 7 lies
    // between two steps, and 25 is on a step but too high. A value of the wrong type is caught by
    // its length, 4 bytes against 32.
    const Case cases[] = {
        {"list value", Request(18).U32(FourCc("qual")).U32(3), ResultWord::kOk},
        {"not in the list", Request(18).U32(FourCc("qual")).U32(4), ResultWord::kBadParameter},
        {"range value on a step", Request(18).U32(FourCc("expc")).U32(0xFFFFFFF1), ResultWord::kOk},
        {"range value off the steps", Request(18).U32(FourCc("expc")).U32(7),
         ResultWord::kBadParameter},
        {"above the range", Request(18).U32(FourCc("expc")).U32(25), ResultWord::kBadParameter},
        {"text", Request(18).U32(FourCc("ownr")).Text("A. Photographer", 32), ResultWord::kOk},
        {"text sent as an integer", Request(18).U32(FourCc("ownr")).U32(1), ResultWord::kBadLength},
        {"integer sent as text", Request(18).U32(FourCc("qual")).Text("x", 32),
         ResultWord::kBadLength},
        {"read-only", Request(18).U32(FourCc("cnam")).Text("Mine", 32), ResultWord::kReadOnly},
        {"unknown", Request(18).U32(FourCc("none")).U32(1), ResultWord::kNotFound},
    };
    for (const auto& c : cases) {
        TestCamera test;
        EXPECT_EQ(ResultOf(test.Send(c.request)), Word16(c.result)) << c.what;
    }
    TestCamera test;
    test.Send(Request(18).U32(FourCc("ownr")).Text("A. Photographer", 32));
    // The leading count is 1 here, the number of entries returned, while command 16 puts the total
    // of 13 in that place.
    EXPECT_EQ(test.Send(Request(17).U32(FourCc("ownr"))),
              Concat({HeaderOf(17, kOk, 52), Words({1, FourCc("ownr"), 8}),
                      Field("A. Photographer", 32)}));
}

TEST(Features, DefaultsSetReadAndRestore) {
    TestCamera test;
    // The selector chooses which default is read: 0 is fixed, 2 can be changed, and 1 gives the
    // changed value once there is one.
    auto defaultOf = [&](std::uint32_t selector) {
        return Word(test.Send(Request(19).U32(selector).U32(FourCc("qual"))), 24);
    };
    EXPECT_EQ(defaultOf(0), 2u);
    EXPECT_EQ(test.Send(Request(20).U32(2).U32(FourCc("qual")).U32(3)), HeaderOf(20, kOk));
    EXPECT_EQ(defaultOf(2), 3u);
    EXPECT_EQ(defaultOf(1), 3u);
    EXPECT_EQ(defaultOf(0), 2u);
    // Changing the default does not touch the value in use.
    EXPECT_EQ(ValueOf(test, "qual"), 2u);

    EXPECT_EQ(test.Send(Request(21).U32(2).U32(FourCc("qual"))), HeaderOf(21, kOk));
    EXPECT_EQ(ValueOf(test, "qual"), 3u);

    // No feature named: every feature returns to the selected default.
    test.Send(Request(18).U32(FourCc("zoom")).U32(50));
    // Selector 0 brings back the fixed defaults, so quality drops from 3 to 2 although the changed
    // default is still 3.
    EXPECT_EQ(test.Send(Request(21).U32(0)), HeaderOf(21, kOk));
    EXPECT_EQ(ValueOf(test, "qual"), 2u);
    EXPECT_EQ(ValueOf(test, "zoom"), 0u);

    const std::pair<Request, ResultWord> refused[] = {
        {Request(20).U32(0).U32(FourCc("qual")).U32(3), ResultWord::kReadOnly},
        {Request(20).U32(2).U32(FourCc("qual")).U32(9), ResultWord::kBadParameter},
        {Request(20).U32(2).U32(FourCc("cnam")).Text("x", 32), ResultWord::kReadOnly},
        {Request(19).U32(5).U32(FourCc("qual")), ResultWord::kBadParameter},
        {Request(21).U32(5), ResultWord::kBadParameter},
        {Request(21).U32(0).U32(FourCc("none")), ResultWord::kNotFound},
    };
    // All cases can share one camera because each is refused and none depends on another.
    for (const auto& [request, result] : refused) {
        EXPECT_EQ(ResultOf(test.Send(request)), Word16(result));
    }
}

}  // namespace
}  // namespace lumeno::testing
