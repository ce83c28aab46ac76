#include "CameraTestSupport.h"

#include <gtest/gtest.h>

namespace lumeno::testing {
namespace {

TEST(Framing, HeaderOnlyReplyCarriesCommandAndResult) {
    TestCamera test;
    Bytes reply = test.Send(Request(120));
    EXPECT_EQ(reply, HeaderOf(120, kOk));
}

struct MalformedCase {
    const char* what;
    Bytes bytes;
    std::uint16_t command;
    ResultWord result;
};

TEST(Framing, MalformedRequestsAreRefusedWithAHeader) {
    Bytes longer = Request(3).Build();
    longer.push_back(0);
    Bytes lengthTooBig = Request(3).Build();
    WriteBE32(lengthTooBig.data(), 0, 9);
    Bytes lengthTiny = Request(3).Build();
    WriteBE32(lengthTiny.data(), 0, 2);
    Bytes lengthHuge = Request(3).Build();
    WriteBE32(lengthHuge.data(), 0, 0xFFFFFFFF);
    Bytes version2 = Request(3).Build();
    version2[4] = 2;
    const MalformedCase cases[] = {
        {"nothing", {}, 0, ResultWord::kBadLength},
        {"too short for a command number", {0, 0, 0, 8, 1}, 0, ResultWord::kBadLength},
        {"command number but no result word",
         {0, 0, 0, 8, 1, 0, 0, 0, 0, 3},
         3,
         ResultWord::kBadLength},
        {"one byte more than the length says", longer, 3, ResultWord::kBadLength},
        {"length past the bytes", lengthTooBig, 3, ResultWord::kBadLength},
        {"length shorter than a header", lengthTiny, 3, ResultWord::kBadLength},
        {"length near 2^32", lengthHuge, 3, ResultWord::kBadLength},
        {"version 2", version2, 3, ResultWord::kBadVersion},
        {"unknown command", Request(2).Build(), 2, ResultWord::kUnknownCommand},
        {"unknown command 0xFFFF", Request(0xFFFF).Build(), 0xFFFF, ResultWord::kUnknownCommand},
    };
    for (const auto& c : cases) {
        TestCamera test;
        EXPECT_EQ(test.Send(c.bytes), HeaderOf(c.command, Word16(c.result))) << c.what;
    }
}

TEST(Framing, TwoSpareBytesAfterA64ByteCommandAreIgnored) {
    TestCamera test;
    // A 64-byte erase-file request: the host sends 66 bytes, length field 60.
    Bytes erase = Request(67).Name(1, "MISC/", "README.TXT").Build();
    ASSERT_EQ(erase.size(), 64u);
    erase.push_back(0xAA);
    erase.push_back(0xBB);
    EXPECT_EQ(test.Send(erase), HeaderOf(67, kOk));

    // Two spare bytes after a command that is not a multiple of 64 are an error.
    Bytes status = Request(3).Build();
    status.resize(14, 0);
    EXPECT_EQ(ResultOf(test.Send(status)), Word16(ResultWord::kBadLength));
}

// Every command the camera knows, each cut at every length short of a valid
// request and then lengthened by one byte: each gets a non-zero result word
// (and, under the sanitizers, no read past what arrived).
TEST(Framing, EveryCommandRefusesEveryWrongSize) {
    const Bytes valid[] = {
        Request(1).Build(),
        Request(3).Build(),
        IdentifyRequest("Lumeno", "LC-1", 20040517),
        Request(16).U32(FourCc("qual")).Build(),
        Request(17).U32(FourCc("qual")).Build(),
        Request(18).U32(FourCc("qual")).U32(3).Build(),
        Request(19).U32(0).U32(FourCc("qual")).Build(),
        Request(20).U32(2).U32(FourCc("qual")).U32(3).Build(),
        Request(21).U32(0).U32(FourCc("qual")).Build(),
        Request(25).Build(),
        Request(26).Build(),
        Request(29).Build(),
        Request(30).U32(1).Build(),
        Request(48).U32(0).Build(),
        Request(49).Build(),
        Request(64).U32(1).Name(0, "", "").Build(),
        Request(65).Build(),
        Request(66).Name(1, "MISC/", "README.TXT").U32(0).U32(0).U32(0).U32(0).Build(),
        Request(67).Name(1, "MISC/", "README.TXT").Build(),
        Request(68).Build(),
        Request(69).Folder(1, "NEW/").Build(),
        Request(70).Text("GROUP1", 16).U32(1).Name(1, "MISC/", "README.TXT").Build(),
        Request(71).Name(1, "MISC/", "NEW.TXT").U32(0).U32(0).U32(1).U32(1).Raw({5}).Build(),
        Request(72).Name(1, "MISC/", "README.TXT").U32(0).Build(),
        Request(73).Name(1, "MISC/", "README.TXT").U32(FourCc("sdss")).U32(1).Build(),
        Request(74).Folder(1, "").Build(),
        Request(80).Folder(1, "MISC/").Build(),
        Request(81).Build(),
        Request(82).Folder(1, "MISC/").Build(),
        Request(112).Build(),
        Request(113).U32(0x00051704).U32(0x00123456).Build(),
        Request(120).Build(),
        Request(128).U32(0).U32(4).Build(),
        Request(129).U32(0).U32(1).Raw({7}).Build(),
        Request(176).Build(),
        Request(177).Text("SLIDESHO.APP", 16).Build(),
        Request(182).U32(1).Text("NIGHTLAP.SCR", 16).Build(),
    };
    for (const Bytes& request : valid) {
        std::uint16_t command = ReadBE16(request.data(), 8);
        {
            TestCamera test;
            // Whole requests get past the size checks (an erase of a folder
            // that is not empty is still refused, for its own reason).
            EXPECT_NE(ResultOf(test.Send(request)), Word16(ResultWord::kBadLength))
                << "command " << command;
        }
        for (std::size_t size = 12; size <= request.size() + 1; ++size) {
            if (size == request.size() || (command == 17 && size == 12) ||
                (command == 21 && size == 16)) {
                continue;  // the valid size, and the other valid forms
            }
            TestCamera test;
            Bytes cut(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(
                                                             std::min(size, request.size())));
            cut.resize(size, 0);
            WriteBE32(cut.data(), 0, static_cast<std::uint32_t>(size - 4));
            Bytes reply = test.Send(cut);
            EXPECT_NE(ResultOf(reply), kOk) << "command " << command << " of " << size << " bytes";
            EXPECT_EQ(reply.size(), 12u) << "command " << command << " of " << size << " bytes";
        }
    }
}

TEST(Framing, AFailedCommandChangesNothing) {
    TestCamera test;
    Bytes listing = test.Send(Request(64).U32(1).Name(0, "", ""));
    // An upload into a folder that does not exist, a folder erase that is not empty.
    test.Send(Request(71).Name(1, "NONE/", "A.TXT").U32(0).U32(0).U32(1).U32(1).Raw({1}));
    test.Send(Request(82).Folder(1, "MISC/"));
    EXPECT_EQ(test.Send(Request(64).U32(1).Name(0, "", "")), listing);
}

}  // namespace
}  // namespace lumeno::testing
