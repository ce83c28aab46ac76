/*
 * Sends camera commands through a UsbTransport and checks three things about each exchange: the
 * status Transact returns, the header fields left in the reply buffer and the number of bytes that
 * arrived. A status of kStatusOk means only that a reply came back; a refusal by the camera shows
 * in the reply's result word, so the tests check the two separately. One test walks a table of
 * well-formed commands in order, two provoke refusals, and two restart the fixture with fault
 * plans. The result and length helpers read whatever the latest transaction left behind, so they
 * belong after a Transact call.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CameraFixture.h"
#include "CommandBuilder.h"
#include "protocol/StatusCodes.h"
#include "transport/UsbTransport.h"

namespace lumeno::testing {
namespace {

using namespace tesselo::protocol;

constexpr std::int32_t kDrive = 1;
constexpr std::string_view kPictures = "DCIM/100LUMNO/";

class TransportE2eTest : public CameraTest {
  protected:
    // One transaction of `command` (null: header-only `number`) with the stated capacity.
    LONG Transact(WORD number, const CommandBuilder* command, DWORD capacity) {
        // This local keeps the built frame alive until Transact returns, since only a raw pointer
        // into it is passed on.
        std::vector<BYTE> bytes = command ? command->Build() : std::vector<BYTE>{};
        return transport.Transact(number, command ? bytes.data() : nullptr,
                                  command ? command->Length() : 0, transport.replyBuffer, capacity);
    }
    // Reply fields are big-endian, so bytes 00 04 at the result offset read as 4 whatever the
    // host's byte order.
    WORD ResultWord() const { return ReadBE16(transport.replyBuffer, kHeaderResultOffset); }
    std::uint32_t ReplyWord(size_t offset) const { return ReadBE32(transport.replyBuffer, offset); }

    // GoogleTest builds a new fixture for each test, but within one test the same transport, with
    // its reply buffer and length, serves every transaction.
    UsbTransport transport;
};

struct CommandCase {
    WORD number;
    std::optional<CommandBuilder> command;  // none: header-only
    DWORD capacity;                         // 0: the reply's size varies
};

CommandCase HeaderOnly(WORD number, DWORD capacity) {
    return {number, std::nullopt, capacity};
}
CommandCase With(CommandBuilder command, DWORD capacity) {
    // The number stays 0 because a built command carries its own in the frame; the test that walks
    // the table reads it from there.
    return {0, std::move(command), capacity};
}

// Every command the component sends, in an order in which each one finds what it needs.
std::vector<CommandCase> EveryCommand() {
    using C = CommandBuilder;
    const std::vector<BYTE> clock = {0x00, 0x06, 0x15, 0x05, 0x00, 0x08, 0x30, 0x00};
    return {
        HeaderOnly(1, 0),
        HeaderOnly(3, 24),
        With(C(5).U32(4)
                 .U32(FourCc("vdid"))
                 .U32(8)
                 .Text("Lumeno", 32)
                 .U32(FourCc("ptid"))
                 .U32(8)
                 .Text("LC-1", 32)
                 .U32(FourCc("sern"))
                 .U32(1)
                 .U32(20040517)
                 .U32(FourCc("crst"))
                 .U32(1)
                 .U32(2),
             52),
        With(C(16).U32(FourCc("qual")), 0),
        HeaderOnly(17, 0),
        With(C(17).U32(FourCc("qual")), 56),
        With(C(18).U32(FourCc("qual")).U32(3), 12),
        With(C(19).U32(1).U32(FourCc("qual")), 56),
        With(C(20).U32(1).U32(FourCc("qual")).U32(1), 12),
        With(C(21).U32(1).U32(FourCc("qual")), 12),
        HeaderOnly(25, 16),
        HeaderOnly(26, 12),
        HeaderOnly(29, 16),
        With(C(30).U32(1), 12),
        With(C(30).U32(0), 12),
        With(C(48).U32(0), 12),
        With(C(48).U32(3).U32(FourCc("tlap")).U32(2).U32(60).U32(1), 12),
        HeaderOnly(49, 12),
        With(C(64).U32(1).Name(kDrive, "", ""), 0),
        With(C(64).U32(0).Name(kDrive, kPictures, "LUMN0001.JPG"), 0),
        HeaderOnly(65, 0),
        With(C(66).Name(kDrive, kPictures, "LUMN0001.JPG").U32(0).U32(0).U32(0).U32(0), 0),
        With(C(66).Name(kDrive, kPictures, "LUMN0001.JPG").U32(1).U32(0).U32(0).U32(0), 0),
        With(C(66).Name(kDrive, kPictures, "LUMN0002.JPG").U32(2).U32(0).U32(0).U32(0), 0),
        With(C(66).Name(kDrive, kPictures, "LUMN0001.JPG").U32(3).U32(0).U32(0).U32(0), 0),
        HeaderOnly(68, 24),
        With(C(69).Folder(kDrive, "NEWDIR/"), 12),
        With(C(69).Folder(kDrive, "EMPTY/"), 12),
        With(C(70).Text("HOLIDAY", 16).U32(1).Name(kDrive, kPictures, "LUMN0001.JPG"), 12),
        With(C(71).Name(kDrive, "NEWDIR/", "NOTE.TXT").U32(0).U32(0).U32(5).U32(5).Text("hello", 5),
             12),
        With(C(72).Name(kDrive, kPictures, "LUMN0001.JPG").U32(FourCc("imwd")), 56),
        With(C(72).Name(kDrive, kPictures, "LUMN0001.JPG").U32(0), 0),
        With(C(73).Name(kDrive, "NEWDIR/", "NOTE.TXT").U32(FourCc("rate")).U32(4), 12),
        With(C(74).Folder(kDrive, kPictures), 0),
        HeaderOnly(81, 0),
        With(C(82).Folder(kDrive, "EMPTY/"), 12),
        With(C(80).Folder(kDrive, "NEWDIR/"), 12),
        With(C(67).Name(kDrive, kPictures, "LUMN0002.JPG"), 12),
        HeaderOnly(112, 20),
        With(C(113).Raw(clock), 12),
        HeaderOnly(120, 0),
        With(C(128).U32(0).U32(16), 0),
        With(C(129).U32(8).U32(4).Text("PRAM", 4), 20),
        HeaderOnly(176, 0),
        With(C(177).Text("SLIDESHO.APP", 16), 12),
        With(C(182).U32(1).Text("NIGHTLAP.SCR", 16), 56),
    };
}

TEST_P(TransportE2eTest, EveryCommandSucceedsWithAWellFramedReply) {
    for (const CommandCase& each : EveryCommand()) {
        // Takes the number from the frame when there is one, so the echo check below compares
        // against what was really sent.
        const WORD number = each.command
                                ? ReadBE16(each.command->Build().data(), kHeaderCommandOffset)
                                : each.number;
        SCOPED_TRACE(::testing::Message() << "command " << number);
        // A failure ends the whole test, because later commands rely on earlier ones: command 73
        // names the NOTE.TXT that command 71 sent to NEWDIR/.
        ASSERT_EQ(kStatusOk,
                  Transact(number, each.command ? &*each.command : nullptr, each.capacity));
        EXPECT_EQ(0, ResultWord());
        EXPECT_EQ(number, ReadBE16(transport.replyBuffer, kHeaderCommandOffset));
        EXPECT_EQ(1, transport.replyBuffer[kHeaderVersionOffset]);
        // The length field leaves out its own four bytes, so a 24-byte reply carries 20 there.
        EXPECT_EQ(transport.replyLength, ReplyWord(kHeaderLengthOffset) + 4)
            << "the length field tells the bytes that arrived";
        if (each.capacity != 0) {
            EXPECT_EQ(each.capacity, transport.replyLength);
        }
    }
}

TEST_P(TransportE2eTest, AnUnknownCommandGetsAResultWord) {
    // The table above has no command 2. The exchange itself still succeeds, and the refusal comes
    // back as a bare 12-byte header with a nonzero result.
    ASSERT_EQ(kStatusOk, Transact(2, nullptr, 0));
    EXPECT_NE(0, ResultWord());
    EXPECT_EQ(12u, transport.replyLength);
}

TEST_P(TransportE2eTest, ADownloadAfterAnEraseFailsWithTheCamerasResult) {
    CommandBuilder erase = CommandBuilder(67).Name(kDrive, kPictures, "LUMN0001.JPG");
    ASSERT_EQ(kStatusOk, Transact(0, &erase, 12));
    // The erase has to succeed first, or the failed download below would prove nothing about it.
    ASSERT_EQ(0, ResultWord());
    CommandBuilder download =
        CommandBuilder(66).Name(kDrive, kPictures, "LUMN0001.JPG").U32(0).U32(0).U32(0).U32(0);
    ASSERT_EQ(kStatusOk, Transact(0, &download, 0));
    EXPECT_EQ(4, ResultWord()) << "no such file";
    // Copies the result without swapping its bytes, because StatusFromResult is given the word as
    // it lies in the buffer. On a little-endian host 00 04 loads as 0x0400, and the status must
    // still come out as the base minus 4.
    WORD asItLies = 0;
    std::memcpy(&asItLies, transport.replyBuffer + kHeaderResultOffset, sizeof asItLies);
    EXPECT_EQ(kStatusCameraResultBase - 4, StatusFromResult(asItLies));
}

// One fault, the capacity stated for the call and what Transact must then report. An empty
// resultWord skips that check, while an empty replyLength would stand for 0.
struct FaultCase {
    const char* faults;
    DWORD capacity;
    LONG status;
    std::optional<WORD> resultWord;  // when a reply arrived
    std::optional<DWORD> replyLength;
    DWORD minimumWait = 0;  // fake milliseconds the transaction must take at least
};

// Each fault kind, as Transact reports it, on the status query.
TEST_P(TransportE2eTest, EveryFaultKindGivesTheStatusTheTransportDocuments) {
    // Capacity matters to the outcome: announce0 fails with 0 but succeeds with 24. Two busy
    // answers cost at least 600 ms and then succeed, while four or nine cost at least 1200 ms and
    // leave result 12. A reply cut to 11 bytes is shorter than the 12-byte header and fails; one
    // cut to 16 is accepted, even with 24 stated.
    const FaultCase cases[] = {
        {"busy=2", 24, kStatusOk, 0, 24, 600},
        {"busy=4", 24, kStatusOk, 12, 12, 1200},
        {"busy=9", 0, kStatusOk, 12, 12, 1200},
        {"failwrite", 24, kStatusLinkFailed, {}, 0},
        {"drop", 0, kStatusLinkFailed, {}, 0, 5000},
        {"drop", 24, kStatusLinkFailed, {}, 0},
        {"neverready", 0, kStatusLinkFailed, {}, 0, 5000},
        {"neverready", 24, kStatusLinkFailed, {}, 0},
        {"announce0", 0, kStatusLinkFailed, {}, 0},
        {"announce0", 24, kStatusOk, 0, 24},
        {"deliver0", 0, kStatusLinkFailed, {}, 0},
        {"deliver0", 24, kStatusLinkFailed, {}, 0},
        {"truncate=11", 0, kStatusLinkFailed, {}, 11},
        {"truncate=16", 0, kStatusOk, 0, 16},
        {"truncate=16", 24, kStatusOk, 0, 16},
        {"length=1000", 0, kStatusOk, 0, 24},
        {"result=7", 0, kStatusOk, 7, 12},
        {"result=65535", 24, kStatusOk, 0xFFFF, 12},
    };
    for (const FaultCase& expected : cases) {
        SCOPED_TRACE(::testing::Message() << expected.faults << ", capacity " << expected.capacity);
        // The part before the colon selects the command, so "3:busy=2" strikes the status query
        // sent below.
        Restart(std::string("3:") + expected.faults);
        // Read after the restart, so that only the transaction counts towards the minimum wait.
        const DWORD start = clock.Now();
        EXPECT_EQ(expected.status, Transact(3, nullptr, expected.capacity));
        EXPECT_GE(clock.Now() - start, expected.minimumWait);
        EXPECT_EQ(expected.replyLength.value_or(0), transport.replyLength);
        if (expected.resultWord) {
            EXPECT_EQ(*expected.resultWord, ResultWord());
        }
        // replyLength is 24 in this case although the header claims 1000: the transport reports
        // the bytes that came, not the field.
        if (std::string_view(expected.faults).starts_with("length")) {
            EXPECT_EQ(1000u, ReplyWord(kHeaderLengthOffset))
                << "the corrupt length arrives as sent";
        }
        // Checked inside the loop, so a handle left open by a failing exchange is traced to its
        // fault.
        EXPECT_EQ(0u, tesselo::platform::OpenDeviceHandles()) << "no handle outlives an exchange";
    }
}

// Faults chosen by call number reach only the call they name.
TEST_P(TransportE2eTest, FaultsByCallNumberHitOnlyThatCall) {
    // "3#2" means the second call of command 3, and "#4" the fourth call of any command.
    Restart("3#2:result=9;#4:failwrite");
    EXPECT_EQ(kStatusOk, Transact(3, nullptr, 24));
    EXPECT_EQ(0, ResultWord());
    EXPECT_EQ(kStatusOk, Transact(3, nullptr, 24));
    EXPECT_EQ(9, ResultWord());
    // Command 25 advances the overall count only, which makes the next status query the third of
    // its kind but the fourth call, the one whose write fails.
    EXPECT_EQ(kStatusOk, Transact(25, nullptr, 16));
    EXPECT_EQ(kStatusLinkFailed, Transact(3, nullptr, 24));
    // The fifth call matches neither entry, so the link works again without a restart.
    EXPECT_EQ(kStatusOk, Transact(3, nullptr, 24));
    EXPECT_EQ(0, ResultWord());
}

LUMENO_BOTH_BINDINGS(TransportE2eTest);

}  // namespace
}  // namespace lumeno::testing
