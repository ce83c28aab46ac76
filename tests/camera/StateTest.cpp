/*
 * Follows the camera's own state through its replies: status words, product information,
 * identification, queued errors, power and S1 mode. Each test changes the state with requests or
 * direct calls on test.camera, then reads it back with another request and compares bytes or
 * single words. The order of requests matters, because a failed command leaves an error report
 * behind, reading a report removes it, and some commands wake the camera from standby while others
 * don't.
 */
#include "CameraTestSupport.h"

#include "camera/SampleStore.h"

#include <gtest/gtest.h>

namespace lumeno::testing {
namespace {

// An empty store makes the file counts and free space predictable. The camera is built directly in
// the caller's variable, without a copy or move.
TestCamera EmptyCamera() {
    return TestCamera(CameraProfile::Default(), SampleStore::Empty());
}

TEST(State, StatusWordsOfAFreshCamera) {
    TestCamera test = EmptyCamera();
    // 16 MiB less the four 512-byte system files: 16,775,168 bytes free, 511 pictures.
    Bytes expected = HeaderOf(3, kOk, 20);
    // 16,777,216 - 4 x 512 = 16,775,168, which is 0x00FFF800; 0x1FF is 511. Bit 26 in the first
    // word stands for external power.
    for (std::uint32_t word : {0x04100000u, 0x000001FFu, 0x00FFF800u}) {
        Bytes w(4);
        WriteBE32(w.data(), 0, word);
        expected.insert(expected.end(), w.begin(), w.end());
    }
    EXPECT_EQ(test.Send(Request(3)), expected);
    // No files, no new files, no folders (the system folder is not counted).
    Bytes storeStatus = HeaderOf(68, kOk, 20);
    // A 12-byte header and three zero words make 24 bytes, and the length field says 20 because it
    // leaves itself out.
    storeStatus.resize(24, 0);
    EXPECT_EQ(test.Send(Request(68)), storeStatus);
}

struct StatusBitCase {
    const char* what;
    // A plain function pointer is enough because none of the lambdas in the table captures
    // anything.
    void (*arrange)(TestCamera&);
    // Byte offset of the status word in the reply: 12 for the first, 16 for the second.
    std::size_t offset;
    std::uint32_t mask;
};

TEST(State, StatusBitsFollowTheCamera) {
    const StatusBitCase cases[] = {
        {"battery low", [](TestCamera& t) { t.camera.SetBatteryLow(true); }, 12, 1u << 16},
        {"on battery clears external power",
         [](TestCamera& t) { t.camera.SetExternalPower(false); }, 12, 1u << 26},
        {"S1 mode", [](TestCamera& t) { t.Send(Request(30).U32(1)); }, 12, 1u << 25},
        {"new file after a capture", [](TestCamera& t) { t.Send(Request(48).U32(0)); }, 12,
         1u << 21},
        {"time-lapse running",
         [](TestCamera& t) {
             t.Send(Request(48).U32(3).U32(FourCc("tlap")).U32(3).U32(60).U32(1));
         },
         12, 1u << 24},
        {"clock set", [](TestCamera& t) { t.Send(Request(113).U32(0x00010105).U32(0)); }, 16,
         1u << 29},
        {"error report waiting", [](TestCamera& t) { t.Send(Request(67).Name(1, "", "NONE.JPG")); },
         16, 1u << 30},
    };
    for (const auto& c : cases) {
        TestCamera test = EmptyCamera();
        std::uint32_t before = Word(test.Send(Request(3)), c.offset);
        c.arrange(test);
        std::uint32_t after = Word(test.Send(Request(3)), c.offset);
        // Compares the bit before and after, so one check serves bits that get set and bits that
        // get cleared. The mask matters at offset 16, where the same word also holds the number of
        // pictures that still fit.
        EXPECT_NE(before & c.mask, after & c.mask) << c.what;
    }
}

TEST(State, ProductInformationListsTheProfileWithLiveCounts) {
    TestCamera test;
    Bytes reply = test.Send(Request(1));
    ASSERT_EQ(ResultOf(reply), kOk);
    std::uint32_t count = Word(reply, 12);
    ASSERT_EQ(count, CameraProfile::Default().productInfo.size());
    ASSERT_EQ(reply.size(), 16 + 40 * count);
    // Captures reply by reference, so after the second request it searches the new reply. The
    // result for a missing tag is 0u because both returns must deduce the same type; it can't be
    // mistaken for an entry, as the first one starts at 16.
    auto entry = [&](std::uint32_t tag) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (Word(reply, 16 + 40 * i) == tag) {
                return 16 + 40 * i;
            }
        }
        return 0u;
    };
    std::size_t vendor = entry(FourCc("vdid"));
    // Each entry is a tag, a length and 32 bytes of value. The length here is 8 although the text
    // has six letters, and the rest of the value is zero.
    EXPECT_EQ(Word(reply, vendor + 4), 8u);
    EXPECT_EQ(Slice(reply, vendor + 8, 32), [] {
        Bytes b(32, 0);
        std::string_view text = "Lumeno";
        std::copy(text.begin(), text.end(), b.begin());
        return b;
    }());
    EXPECT_EQ(Word(reply, entry(FourCc("sern")) + 8), 20040517u);
    // Three pictures in the sample store (two JPEGs and a backstore picture).
    EXPECT_EQ(Word(reply, entry(FourCc("pcnt")) + 8), 3u);
    EXPECT_EQ(Word(reply, entry(FourCc("hprs")) + 8), 256u);

    test.Send(Request(48).U32(0));
    reply = test.Send(Request(1));
    // The counts are worked out per request: one capture raises pcnt from 3 to 4 and scnt to 1.
    EXPECT_EQ(Word(reply, entry(FourCc("pcnt")) + 8), 4u);
    EXPECT_EQ(Word(reply, entry(FourCc("scnt")) + 8), 1u);
}

TEST(State, IdentificationExchange) {
    TestCamera test;
    Bytes expected = HeaderOf(5, kOk, 48);
    expected.insert(expected.end(), {0, 0, 0, 1});
    std::string_view text = "LC-1 host link ready";
    expected.insert(expected.end(), text.begin(), text.end());
    // The text field is 32 bytes from offset 16, so zeros fill it up to 48. One more zero word
    // makes 52 bytes, which matches the length field of 48.
    expected.resize(48, 0);
    expected.resize(52, 0);
    EXPECT_EQ(test.Send(IdentifyRequest("Lumeno", "LC-1", 20040517)), expected);
    EXPECT_TRUE(test.camera.Identified());

    const Bytes refused[] = {
        IdentifyRequest("Other", "LC-1", 20040517),
        IdentifyRequest("Lumeno", "LC-2", 20040517),
        IdentifyRequest("Lumeno", "LC-1", 7),
    };
    for (const auto& request : refused) {
        // A new camera for each refusal: the first one is already identified, so its flag would
        // tell nothing.
        TestCamera other;
        EXPECT_EQ(other.Send(request), HeaderOf(5, Word16(ResultWord::kBadParameter)));
        EXPECT_FALSE(other.camera.Identified());
    }
    // A count that claims more entries than arrived.
    Bytes overlong = IdentifyRequest("Lumeno", "LC-1", 20040517);
    // The count at offset 12 must be checked against the bytes that arrived before entries are
    // read.
    WriteBE32(overlong.data(), 12, 5);
    EXPECT_EQ(ResultOf(test.Send(overlong)), Word16(ResultWord::kBadLength));
}

TEST(State, ErrorReportsQueueAndDrainOneByOne) {
    TestCamera test;
    EXPECT_EQ(test.Send(Request(67).Name(1, "MISC/", "NONE.TXT")),
              HeaderOf(67, Word16(ResultWord::kNotFound)));
    test.Advance(5);
    Bytes report = test.Send(Request(120));
    Bytes expected = HeaderOf(120, kOk, 84);
    // The stamp is still 12:34:56 of 17 May 2004 although the test advanced before asking, so it
    // is taken when the command fails. The last word is the reason code.
    expected.insert(expected.end(), {0x00, 0x05, 0x17, 0x04, 0x00, 0x12, 0x34, 0x56, 0, 0, 0, 4});
    std::string_view text = "erase file: not found";
    expected.insert(expected.end(), text.begin(), text.end());
    expected.resize(88, 0);
    EXPECT_EQ(report, expected);
    // Reading the report removed it, and an empty queue answers with just a header.
    EXPECT_EQ(test.Send(Request(120)), HeaderOf(120, kOk));
}

TEST(State, ErrorQueueKeepsTheNewestReports) {
    TestCamera test;
    for (std::uint32_t i = 0; i < VirtualCamera::kMaxErrorReports + 2; ++i) {
        // S1 mode refuses values from 2 up, so each request queues one report, two more than the
        // queue can hold.
        test.Send(Request(30).U32(2 + i));
    }
    test.camera.QueueError(77, "lens cover closed");
    ASSERT_EQ(test.camera.ErrorReports().size(), VirtualCamera::kMaxErrorReports);
    // The first kMaxErrorReports - 1 reports left are S1 refusals with code 3. Report 77 comes out
    // last, so the oldest were dropped to make room.
    for (std::size_t i = 0; i + 1 < VirtualCamera::kMaxErrorReports; ++i) {
        EXPECT_EQ(Word(test.Send(Request(120)), 20), 3u);
    }
    Bytes last = test.Send(Request(120));
    EXPECT_EQ(Word(last, 20), 77u);
    EXPECT_EQ(TextAt(last, 24, 64), "lens cover closed");
}

TEST(State, PowerGoesToStandbyAndWakesOnTheNextCommand) {
    TestCamera test;
    // Asking for the power state must not wake the camera, or this helper would change what it
    // measures.
    auto power = [&] { return Word(test.Send(Request(25)), 12); };
    EXPECT_EQ(test.Send(Request(25)).size(), 16u);
    EXPECT_EQ(power(), 1u);
    EXPECT_EQ(test.Send(Request(26)), HeaderOf(26, kOk));
    EXPECT_EQ(power(), 2u);
    test.Send(Request(3));  // status polling does not wake the camera
    EXPECT_EQ(power(), 2u);
    test.Send(Request(112));
    EXPECT_EQ(power(), 1u);
}

TEST(State, S1Mode) {
    TestCamera test;
    Bytes expected = HeaderOf(29, kOk, 12);
    expected.resize(16, 0);
    EXPECT_EQ(test.Send(Request(29)), expected);
    EXPECT_EQ(test.Send(Request(30).U32(1)), HeaderOf(30, kOk));
    // The mode is a big-endian word at offset 12, so its lowest byte is 15.
    expected[15] = 1;
    EXPECT_EQ(test.Send(Request(29)), expected);
    EXPECT_EQ(test.Send(Request(30).U32(2)), HeaderOf(30, Word16(ResultWord::kBadParameter)));
    // The refused value 2 leaves the mode set before it in place.
    EXPECT_EQ(test.camera.S1Mode(), 1u);
}

}  // namespace
}  // namespace lumeno::testing
