/*
 * Sends requests to a camera and checks the replies, many of them byte for byte, for its 256-byte
 * memory and its system files. An expected reply starts with a header whose length counts the body
 * plus 8. Each test and each table row has a camera of its own, so a write or a started
 * application can't affect a later case.
 */
#include "CameraTestSupport.h"

#include <gtest/gtest.h>

namespace lumeno::testing {
namespace {

TEST(Pram, WriteThenReadBack) {
    TestCamera test;
    Bytes written = HeaderOf(129, kOk, 16);
    written.insert(written.end(), {0, 0, 0, 16, 0, 0, 0, 5});
    EXPECT_EQ(test.Send(Request(129).U32(16).U32(5).Raw({1, 2, 3, 4, 5})), written);

    // Starts one byte before the write and ends two after it: the zeros around 1 to 5 show that
    // just offsets 16 to 20 changed.
    Bytes read = HeaderOf(128, kOk, 24);
    read.insert(read.end(), {0, 0, 0, 15, 0, 0, 0, 8, 0, 1, 2, 3, 4, 5, 0, 0});
    EXPECT_EQ(test.Send(Request(128).U32(15).U32(8)), read);
}

TEST(Pram, BoundsAreTheMemorysSize) {
    struct Case {
        std::uint16_t command;
        std::uint32_t offset;
        std::uint32_t size;
        std::uint16_t result;
    };
    // An empty read at offset 256 is still in bounds, while 250 + 7 = 257 is not. 0xFFFFFFFF + 2
    // wraps to 1 in 32 bits, so a check on the plain 32-bit sum would let it through.
    const Case cases[] = {
        {128, 0, 256, kOk},
        {128, 256, 0, kOk},
        {128, 250, 7, Word16(ResultWord::kOutOfRange)},
        {128, 257, 0, Word16(ResultWord::kOutOfRange)},
        {128, 0xFFFFFFFF, 2, Word16(ResultWord::kOutOfRange)},
        {129, 255, 1, kOk},
        {129, 255, 2, Word16(ResultWord::kOutOfRange)},
        {129, 0xFFFFFFFF, 2, Word16(ResultWord::kOutOfRange)},
    };
    for (const auto& c : cases) {
        TestCamera test;
        Request request(c.command);
        request.U32(c.offset).U32(c.size);
        // A write carries as many bytes as it claims, so a refusal comes from the range and not
        // from missing data.
        if (c.command == 129) {
            request.Raw(Bytes(c.size, 0x5A));
        }
        EXPECT_EQ(ResultOf(test.Send(request)), c.result)
            << c.command << " at " << c.offset << " size " << c.size;
    }
}

TEST(SystemFiles, ListNamesRunAndScriptNames) {
    TestCamera test;
    // The body is a count and four 16-byte names, 4 + 64 = 68 bytes, which makes the length 76.
    Bytes expected = HeaderOf(176, kOk, 8 + 4 + 4 * 16);
    expected.insert(expected.end(), {0, 0, 0, 4});
    for (std::string_view name : {"SLIDESHO.APP", "CALIBRAT.APP", "NIGHTLAP.SCR", "BRACKET.SCR"}) {
        Bytes field(16, 0);
        std::copy(name.begin(), name.end(), field.begin());
        expected.insert(expected.end(), field.begin(), field.end());
    }
    EXPECT_EQ(test.Send(Request(176)), expected);

    EXPECT_EQ(test.Send(Request(177).Text("SLIDESHO.APP", 16)), HeaderOf(177, kOk));
    EXPECT_EQ(test.camera.RunningApplication(), "Slide show");

    const Bytes script = Joined({HeaderOf(182, kOk, 52), Bytes{0, 0, 0, 1},
                                 Field("Night time-lapse", 32), Bytes{0, 0, 2, 0, 0, 0, 0, 0}});
    EXPECT_EQ(test.Send(Request(182).U32(1).Text("NIGHTLAP.SCR", 16)), script);
}

TEST(SystemFiles, Refusals) {
    struct Case {
        const char* what;
        Request request;
        ResultWord result;
    };
    // A script exists but can't be run, so it is a bad parameter, while an absent name is not
    // found. The 16 letters fill the name field and leave no room for an ending zero. Drive 2
    // refuses erasing, new folders and uploads alike.
    const Case cases[] = {
        {"run a script", Request(177).Text("NIGHTLAP.SCR", 16), ResultWord::kBadParameter},
        {"run a missing app", Request(177).Text("NONE.APP", 16), ResultWord::kNotFound},
        {"run an empty name", Request(177).Text("", 16), ResultWord::kBadParameter},
        {"run an unterminated name", Request(177).Text("ABCDEFGHIJKLMNOP", 16),
         ResultWord::kBadParameter},
        {"script name of an app", Request(182).U32(1).Text("SLIDESHO.APP", 16),
         ResultWord::kBadParameter},
        {"script name, selector 2", Request(182).U32(2).Text("NIGHTLAP.SCR", 16),
         ResultWord::kBadParameter},
        {"erase a system file", Request(67).Name(2, "SYSTEM/", "SLIDESHO.APP"),
         ResultWord::kWriteProtected},
        {"erase the system folder", Request(80).Folder(2, "SYSTEM/"), ResultWord::kWriteProtected},
        {"folder on the system drive", Request(69).Folder(2, "NEW/"), ResultWord::kWriteProtected},
        {"upload to the system drive",
         Request(71).Name(2, "SYSTEM/", "NEW.APP").U32(0).U32(0).U32(1).U32(1).Raw({1}),
         ResultWord::kWriteProtected},
    };
    for (const auto& c : cases) {
        TestCamera test;
        EXPECT_EQ(ResultOf(test.Send(c.request)), Word16(c.result)) << c.what;
    }
}

}  // namespace
}  // namespace lumeno::testing
