/*
 * Drives the control's three queries, GetSpecification, GetStatus and GetError, against a scripted
 * device and compares the commands sent, the record filled and the status returned. A test
 * connects, pushes replies in the order the control will ask for them, hands over a record
 * pre-filled with a canary byte, and then looks at which bytes changed. A refused or malformed
 * reply keeps the connection, while a failed transfer drops it, so tables that mix both reconnect
 * between cases. The last test repeats the queries through IDispatch and expects identical
 * results.
 */
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "Dispatch.h"
#include "features/QueryRecords.h"
#include "protocol/ByteOrder.h"

using namespace tesselo::testing;
using tesselo::features::CameraErrorReport;
using tesselo::features::CameraSpecification;
using tesselo::features::CameraStatus;
using tesselo::platform::LiveTaskMemBlocks;
using Kind = DeviceEvent::Kind;

namespace {

// Each tag is four ASCII characters with the first in the most significant byte, so 0x68777276
// spells "hwrv".
constexpr DWORD kHwrv = 0x68777276, kFwrv = 0x66777276, kVdid = 0x76646964, kPtid = 0x70746964,
                kFwcn = 0x6677636E, kCccn = 0x6363636E, kCacn = 0x6361636E, kIpcn = 0x6970636E,
                kUcrv = 0x75637276, kCcsv = 0x63637376, kCarv = 0x63617276, kIprn = 0x6970726E,
                kPcnt = 0x70636E74, kScnt = 0x73636E74, kRams = 0x72616D73, kHprs = 0x68707273,
                kSern = 0x7365726E, kCrst = 0x63727374;

// A bare command of 12 bytes, whose length field is therefore 8. Only the low byte of the command
// is stored, which is enough for numbers up to 255.
Bytes Header(WORD command) {
    return {0, 0, 0, 8, 1, 0, 0, 0, 0, static_cast<BYTE>(command), 0, 0};
}

// An entry in a reply takes 40 bytes whatever its kind: tag, kind and a 32-byte value area. An
// integer uses the first four bytes of that area and zeros fill the other 28.
Bytes IntegerEntry(DWORD tag, DWORD value, DWORD kind = 1) {
    return Words({tag, kind, value}) + Repeat(0, 28);
}
Bytes TextEntry(DWORD tag, const std::string& text, DWORD kind = 8) {
    return Words({tag, kind}) + Text(text, 32);
}
// The count is given apart from the entries, so a test can make the reply promise more or fewer
// than it holds.
ScriptedReply ProductInformation(DWORD count, const Bytes& entries = {}) {
    return Reply(1, 0, Words({count}) + entries);
}
// The word, 32 bytes of text and four closing zeros make 40 bytes, or 52 with the header, which is
// the size the control asks to read.
ScriptedReply Identification(DWORD word, const Bytes& text) {
    return Reply(5, 0, Words({word}) + text + Repeat(0, 4));
}
// The write itself fails, unlike a refusal, where the camera answers with a non-zero result. The
// control reports it as -100001 and gives up the connection.
ScriptedReply Failing(WORD command) {
    ScriptedReply reply = Reply(command, 0);
    reply.failWrite = true;
    return reply;
}
// A field may be full and hold no terminator, so the search for one stops at the field's size.
std::string TextOf(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

// Adds what the query tests share to the control fixture: the record address in the form the
// control takes, a reconnect for tables of cases, and the size of a given read.
class QueriesTest : public ControlFixture {
  protected:
    template <typename T>
    static LONG* Address(T& record) {
        return reinterpret_cast<LONG*>(&record);
    }
    // A table's next case, connected without the status query a second Connect would send.
    void Reconnect() {
        // A case that ended in a transfer failure has left the control disconnected; others keep
        // the connection. Clearing the events either way lets the next case count its writes from
        // zero.
        if (!IsConnected()) {
            Connect();
        }
        fx.device->ClearEvents();
    }
    // Using at() turns a read that never happened into a test failure instead of an access past
    // the end.
    DWORD ReadSize(size_t index) const { return fx.device->EventsOf(Kind::Read).at(index).size; }
};

// ---- GetSpecification

TEST_F(QueriesTest, CountZeroGivesTheInitialisedRecordAfterOneCommand) {
    Connect();
    fx.device->Push(ProductInformation(0));
    // Every byte starts as the canary, so a field the control forgot to set cannot pass as a zero.
    auto spec = Canary<CameraSpecification>();
    ASSERT_EQ(0, control.GetSpecification(Address(spec)));
    // With no entries there is nothing to identify, so the second command is not sent.
    EXPECT_EQ(std::vector<Bytes>{Header(1)}, Writes());
    const auto* bytes = reinterpret_cast<const BYTE*>(&spec);
    // The version 0x02000000 as it lies in memory on a little-endian machine.
    EXPECT_EQ((Bytes{0, 0, 0, 2}), Bytes(bytes, bytes + 4));
    EXPECT_EQ(0u, spec.hwrv | spec.fwrv);
    for (const char* text : {spec.vdid, spec.ptid, spec.fwcn, spec.cccn, spec.cacn, spec.ipcn,
                             spec.identificationText}) {
        EXPECT_EQ('\0', text[0]);
    }
    // These forty bytes end where the identification text begins, at offset 244, and all of them
    // must be cleared.
    for (size_t offset = 204; offset < 244; ++offset) {
        EXPECT_EQ(0, bytes[offset]) << offset;
    }
}

TEST_F(QueriesTest, EntriesPastTheStatedEndAreNotStored) {
    Connect();
    // Two entries arrive; the length field counts the count and the first entry only.
    ScriptedReply information =
        ProductInformation(2, IntegerEntry(kHwrv, 0x0101) + IntegerEntry(kFwrv, 9));
    // The count and one entry are stated: 8 + 4 + 40 is 52, so the reply ends at byte 56. The
    // second entry lies behind that end and must be ignored, although the count says 2 and its
    // bytes arrived.
    tesselo::protocol::WriteBE32(information.bytes.data(), 0, 8 + 4 + 40);
    fx.device->Push(information);
    fx.device->Push(Identification(3, Text("Identified", 32)));
    auto spec = Canary<CameraSpecification>();
    ASSERT_EQ(0, control.GetSpecification(Address(spec)));
    EXPECT_EQ(0x0101u, spec.hwrv);
    EXPECT_EQ(0u, spec.fwrv);
}

TEST_F(QueriesTest, SpecificationIsFilledFromTheEntriesAndTheIdentification) {
    Connect();
    // The tag fwrv appears twice to show which one is kept, and ptid fills its 32 bytes without a
    // terminator. The eight integers from ucrv to hprs carry 3 to 10 in order, so two swapped
    // fields would be noticed.
    const Bytes entries = IntegerEntry(kHwrv, 0x0101) + IntegerEntry(kFwrv, 1) +
                          IntegerEntry(kFwrv, 2) + TextEntry(kVdid, "Lumeno") + Words({kPtid, 8}) +
                          Repeat('P', 32) + TextEntry(kFwcn, "FW 1.0") + TextEntry(kCccn, "CC") +
                          TextEntry(kCacn, "CA") + TextEntry(kIpcn, "IP") + IntegerEntry(kUcrv, 3) +
                          IntegerEntry(kCcsv, 4) + IntegerEntry(kCarv, 5) + IntegerEntry(kIprn, 6) +
                          IntegerEntry(kPcnt, 7) + IntegerEntry(kScnt, 8) + IntegerEntry(kRams, 9) +
                          IntegerEntry(kHprs, 10) + IntegerEntry(kSern, 0x12345678);
    fx.device->Push(ProductInformation(19, entries));
    fx.device->Push(Identification(3, Text("Identified", 32)));
    auto spec = Canary<CameraSpecification>();
    ASSERT_EQ(0, control.GetSpecification(Address(spec)));

    EXPECT_EQ(0x02000000u, spec.version);
    EXPECT_EQ(0x0101u, spec.hwrv);
    EXPECT_EQ(2u, spec.fwrv) << "the later duplicate wins";
    EXPECT_EQ("Lumeno", TextOf(spec.vdid, 32));
    EXPECT_EQ(std::string(31, 'P'), TextOf(spec.ptid, 32)) << "a full value area loses a byte";
    // The record's text must end in a NUL, so the 32nd character gives way to it.
    EXPECT_EQ('\0', spec.ptid[31]);
    EXPECT_EQ("FW 1.0", TextOf(spec.fwcn, 32));
    EXPECT_EQ(Text("FW 1.0", 32), Bytes(spec.fwcn, spec.fwcn + 32)) << "NUL-padded";
    EXPECT_EQ("CC", TextOf(spec.cccn, 32));
    EXPECT_EQ("CA", TextOf(spec.cacn, 32));
    EXPECT_EQ("IP", TextOf(spec.ipcn, 32));
    const DWORD integers[] = {spec.ucrv, spec.ccsv, spec.carv, spec.iprn,
                              spec.pcnt, spec.scnt, spec.rams, spec.hprs};
    for (DWORD i = 0; i < 8; ++i) {
        EXPECT_EQ(i + 3, integers[i]);
    }
    EXPECT_EQ(0x12345678u, spec.sern);
    EXPECT_EQ(3u, spec.identificationWord);
    EXPECT_EQ(Text("Identified", 32), Bytes(spec.identificationText, spec.identificationText + 32));
    EXPECT_EQ(Header(1), Writes().at(0));
    // Index 1 is the read for the identification, the second exchange.
    EXPECT_EQ(52u, ReadSize(1));
}

TEST_F(QueriesTest, EntriesOfTheWrongKindOrAnUnknownTagAreSkipped) {
    Connect();
    // A serial number sent as text, a text tag sent as an integer, integers of kinds 7 and 2, and
    // two tags the record has no field for. None of them may be stored, and none may stop the walk
    // or fail the call.
    const Bytes entries = TextEntry(kSern, "999") + IntegerEntry(kVdid, 0x41424344) +
                          IntegerEntry(kHwrv, 5, 7) + IntegerEntry(kFwrv, 5, 2) +
                          IntegerEntry(0x7A7A7A7A, 5) + TextEntry(0x7A7A7A7B, "zz");
    fx.device->Push(ProductInformation(6, entries));
    // The count was not zero, so the identification follows even though no entry was usable.
    fx.device->Push(Identification(0, Text("", 32)));
    auto spec = Canary<CameraSpecification>();
    ASSERT_EQ(0, control.GetSpecification(Address(spec)));
    EXPECT_EQ(0u, spec.sern);
    EXPECT_EQ('\0', spec.vdid[0]);
    EXPECT_EQ(0u, spec.hwrv) << "kind 7 is no integer for the record";
    EXPECT_EQ(0u, spec.fwrv) << "nor is an unknown kind";
}

TEST_F(QueriesTest, IdentificationRequestCarriesVendorProductAndSerial) {
    Connect();
    fx.device->Push(ProductInformation(
        3, TextEntry(kVdid, "AB") + TextEntry(kPtid, "C") + IntegerEntry(kSern, 7)));
    fx.device->Push(Identification(1, Text("x", 32)));
    // Taken just before the call, so the comparison at the end covers what the call itself
    // allocated.
    const size_t liveBlocks = LiveTaskMemBlocks();
    auto spec = Canary<CameraSpecification>();
    ASSERT_EQ(0, control.GetSpecification(Address(spec)));
    // The request carries four entries: two texts of 40 bytes and two integers of 12, as the
    // integers are not padded here. With the header and the count that is 12 + 4 + 80 + 24 = 120
    // bytes, and the length field says 116.
    const Bytes expected = Bytes{0, 0, 0, 116, 1, 0, 0, 0, 0, 5, 0, 0} + Words({4, kVdid, 8}) +
                           Bytes{'A', 'B'} + Repeat(0, 30) + Words({kPtid, 8}) + Bytes{'C'} +
                           Repeat(0, 31) + Words({kSern, 1, 7, kCrst, 1, 2});
    ASSERT_EQ(120u, expected.size());
    ASSERT_EQ(2u, Writes().size());
    EXPECT_EQ(expected, Writes()[1]);
    EXPECT_EQ(liveBlocks, LiveTaskMemBlocks()) << "the request is freed";
}

TEST_F(QueriesTest, CountWithItsTopBitSetWalksNothingButStillIdentifies) {
    Connect();
    // Read as a signed number, this count is negative, so no entry is visited. It is still not
    // zero, so the identification command goes out, with empty texts and a serial number of 0.
    fx.device->Push(
        ProductInformation(0x80000000u, TextEntry(kVdid, "AB") + IntegerEntry(kSern, 7)));
    fx.device->Push(Identification(4, Text("id", 32)));
    auto spec = Canary<CameraSpecification>();
    ASSERT_EQ(0, control.GetSpecification(Address(spec)));
    EXPECT_EQ('\0', spec.vdid[0]);
    EXPECT_EQ(0u, spec.sern);
    // The record's empty texts have only their first byte cleared. The request must therefore pad
    // with zeros after the terminator instead of copying all 32 bytes.
    const Bytes expected = Bytes{0, 0, 0, 116, 1, 0, 0, 0, 0, 5, 0, 0} + Words({4, kVdid, 8}) +
                           Repeat(0, 32) + Words({kPtid, 8}) + Repeat(0, 32) +
                           Words({kSern, 1, 0, kCrst, 1, 2});
    ASSERT_EQ(2u, Writes().size());
    EXPECT_EQ(expected, Writes()[1]) << "the canary behind the empty texts is not sent";
    EXPECT_EQ(4u, spec.identificationWord);
}

TEST_F(QueriesTest, CountBeyondTheEntriesThatArrivedIsCut) {
    Connect();
    // One whole entry, then a text entry whose value area was cut off.
    const Bytes entries = IntegerEntry(kSern, 9) + Words({kVdid, 8}) + Bytes(12, 'v');
    // The largest positive count. The walk must be bounded by the bytes that arrived, since this
    // many 40-byte entries would overflow 32-bit arithmetic.
    fx.device->Push(ProductInformation(0x7FFFFFFF, entries));
    fx.device->Push(Identification(0, Text("", 32)));
    auto spec = Canary<CameraSpecification>();
    ASSERT_EQ(0, control.GetSpecification(Address(spec)));
    EXPECT_EQ(9u, spec.sern);
    EXPECT_EQ('\0', spec.vdid[0]);
    EXPECT_EQ(2u, Writes().size());
}

TEST_F(QueriesTest, IdentificationAnswers) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        DWORD word;
        Bytes text;  // the 32 bytes at offset 244
    };
    // After a refusal just the first byte of the text is cleared, so the canary shows through in
    // the other 31.
    Bytes refusedText = Repeat(kCanary, 32);
    refusedText[0] = 0;
    // A refused identification is not an error for the caller: the call returns 0 and the word
    // becomes 2, whatever the reply carried. An accepted text may use all 32 bytes without a
    // terminator, unlike the product texts, and a text cut short is filled up with zeros.
    const Case cases[] = {
        {"refused", Reply(5, 9, Words({8}) + Text("ignored", 32)), 2, refusedText},
        {"32 bytes", Identification(5, Repeat('I', 32)), 5, Repeat('I', 32)},
        {"text cut short", Reply(5, 0, Words({6}) + Bytes{'a', 'b', 'c'}), 6, Text("abc", 32)},
    };
    Connect();
    for (const auto& c : cases) {
        fx.device->Push(ProductInformation(1, TextEntry(kVdid, "V")));
        fx.device->Push(c.reply);
        auto spec = Canary<CameraSpecification>();
        ASSERT_EQ(0, control.GetSpecification(Address(spec))) << c.name;
        EXPECT_EQ(c.word, spec.identificationWord) << c.name;
        EXPECT_EQ(c.text, Bytes(spec.identificationText, spec.identificationText + 32)) << c.name;
        EXPECT_EQ("V", TextOf(spec.vdid, 32)) << c.name;
        EXPECT_TRUE(IsConnected()) << c.name;
    }
}

TEST_F(QueriesTest, FailedIdentificationKeepsTheProductInformation) {
    Connect();
    fx.device->Push(ProductInformation(1, TextEntry(kVdid, "V")));
    // The first exchange succeeds and its entries are already in the record when the second fails.
    // The caller gets the error together with the product texts, and the word keeps its initial 0.
    fx.device->Push(Failing(5));
    const size_t liveBlocks = LiveTaskMemBlocks();
    auto spec = Canary<CameraSpecification>();
    EXPECT_EQ(-100001, control.GetSpecification(Address(spec)));
    EXPECT_EQ("V", TextOf(spec.vdid, 32));
    EXPECT_EQ(0u, spec.identificationWord);
    EXPECT_FALSE(IsConnected());
    // The request block must be freed on the failure path too.
    EXPECT_EQ(liveBlocks, LiveTaskMemBlocks());
}

TEST_F(QueriesTest, IdentificationRequestThatCannotBeAllocated) {
    Connect();
    fx.device->Push(ProductInformation(1, TextEntry(kVdid, "V")));
    // The identification request is built in task memory, so refusing that kind fails the call
    // between its two commands. The record keeps its texts, one command was sent, and the
    // connection stays because the transport did not fail.
    tesselo::platform::SetAllocationFailure([](tesselo::platform::Allocation kind, size_t) {
        return kind == tesselo::platform::Allocation::TaskMemory;
    });
    auto spec = Canary<CameraSpecification>();
    EXPECT_EQ(-100009, control.GetSpecification(Address(spec)));
    EXPECT_EQ("V", TextOf(spec.vdid, 32));
    EXPECT_EQ(1u, Writes().size());
    EXPECT_TRUE(IsConnected());
}

TEST_F(QueriesTest, SpecificationFailuresLeaveTheRecordUntouched) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        LONG status;
        bool connectedAfter;
    };
    // The record is not initialised until the count has been read, so each of these leaves it as
    // it was. The result 3 becomes -101003, 0x8000 lies outside the range of known results, and
    // two bytes cannot hold the four-byte count.
    const Case cases[] = {
        {"refused", Reply(1, 3), -101003, true},
        {"word out of range", Reply(1, 0x8000), -100016, true},
        {"no count", Reply(1, 0, Bytes{0, 0}), -100016, true},
        {"failed", Failing(1), -100001, false},
    };
    for (const auto& c : cases) {
        Reconnect();
        fx.device->Push(c.reply);
        auto spec = Canary<CameraSpecification>();
        EXPECT_EQ(c.status, control.GetSpecification(Address(spec))) << c.name;
        EXPECT_TRUE(IsCanary(&spec, sizeof spec)) << c.name;
        EXPECT_EQ(1u, Writes().size()) << c.name;
        EXPECT_EQ(c.connectedAfter, IsConnected()) << c.name;
    }
    // A null address has its own status, apart from those that speak of the camera.
    EXPECT_EQ(-100008, control.GetSpecification(nullptr));
}

// ---- GetStatus

TEST_F(QueriesTest, StatusRecordFromBothCommands) {
    Connect();
    // The first word sets bits 20, 21, 24 and 25 and the second bits 29 to 31, which turns on all
    // seven flags of the record at once.
    fx.device->Push(Reply(3, 0, Words({0x03300000, 0xE0000000, 0xCAFEF00D})));
    fx.device->Push(Reply(68, 0, Words({0x11111111, 0x22222222})));
    auto status = Canary<CameraStatus>();
    ASSERT_EQ(0, control.GetStatus(Address(status)));
    EXPECT_EQ((std::vector<Bytes>{Header(3), Header(68)}), Writes());
    // Both commands read 24 bytes, although the reply to 68 has only 20 here; a read that returns
    // less is accepted as long as both words are there.
    EXPECT_EQ(24u, ReadSize(0));
    EXPECT_EQ(24u, ReadSize(1));

    EXPECT_EQ(0x02000000u, status.version);
    // The words of command 68 land in reverse, the second one in q1 and the first in q0.
    EXPECT_EQ(0x22222222u, status.q1);
    EXPECT_EQ(0x11111111u, status.q0);
    // Bits 26 and 16 of the first word are both clear, which gives 255.
    EXPECT_EQ(255, status.signedState);
    for (DWORD zero : status.zeros) {
        EXPECT_EQ(0u, zero);
    }
    const DWORD flags[] = {status.p1Bit31, status.p1Bit30, status.p1Bit29, status.p0Bit20,
                           status.p0Bit24, status.p0Bit21, status.p0Bit25};
    for (DWORD flag : flags) {
        EXPECT_EQ(1u, flag);
    }
    EXPECT_EQ(0x03300000u, status.p0);
    EXPECT_EQ(0xE0000000u, status.p1);
    EXPECT_EQ(0xCAFEF00Du, status.p2);
}

TEST_F(QueriesTest, StatusBitsEachSetOneField) {
    struct Case {
        DWORD p0, p1;
        LONG signedState;
        std::array<DWORD, 7> flags;  // at 36, 40, 44, 48, 52, 56, 60
    };
    // Bit 26 of p0 chooses the size, 1 when set and 255 when clear, and bit 16 makes it negative:
    // 0x04010000 gives -1 and 0x00010000 gives -255. The next seven cases set one flag bit each.
    // The last sets every bit that has no part in this and must change nothing.
    const Case cases[] = {
        {0x04000000, 0, 1, {0, 0, 0, 0, 0, 0, 0}},
        {0x04010000, 0, -1, {0, 0, 0, 0, 0, 0, 0}},
        {0x00010000, 0, -255, {0, 0, 0, 0, 0, 0, 0}},
        {0, 0, 255, {0, 0, 0, 0, 0, 0, 0}},
        {0, 0x80000000, 255, {1, 0, 0, 0, 0, 0, 0}},
        {0, 0x40000000, 255, {0, 1, 0, 0, 0, 0, 0}},
        {0, 0x20000000, 255, {0, 0, 1, 0, 0, 0, 0}},
        {0x00100000, 0, 255, {0, 0, 0, 1, 0, 0, 0}},
        {0x01000000, 0, 255, {0, 0, 0, 0, 1, 0, 0}},
        {0x00200000, 0, 255, {0, 0, 0, 0, 0, 1, 0}},
        {0x02000000, 0, 255, {0, 0, 0, 0, 0, 0, 1}},
        {0xF8CEFFFF, 0x1FFFFFFF, 255, {0, 0, 0, 0, 0, 0, 0}},
    };
    Connect();
    for (const auto& c : cases) {
        fx.device->Push(Reply(3, 0, Words({c.p0, c.p1, 0})));
        fx.device->Push(Reply(68, 0, Words({0, 0})));
        auto status = Canary<CameraStatus>();
        ASSERT_EQ(0, control.GetStatus(Address(status)));
        EXPECT_EQ(c.signedState, status.signedState) << std::hex << c.p0;
        const std::array<DWORD, 7> flags{status.p1Bit31, status.p1Bit30, status.p1Bit29,
                                         status.p0Bit20, status.p0Bit24, status.p0Bit21,
                                         status.p0Bit25};
        EXPECT_EQ(c.flags, flags) << std::hex << c.p0 << " " << c.p1;
    }
}

TEST_F(QueriesTest, StatusIsWrittenOnlyWhenBothCommandsSucceed) {
    struct Case {
        const char* name;
        std::vector<ScriptedReply> replies;
        LONG status;
        size_t writes;
        bool connectedAfter;
    };
    // A good first reply, so that the cases for command 68 get as far as the second exchange.
    const ScriptedReply good3 = Reply(3, 0, Words({1, 2, 3}));
    // The record stays untouched even when command 3 succeeded and 68 did not, so it may be filled
    // only once both replies are in hand. A short reply lacks one word of those expected, and a
    // failure of command 3 means 68 is not sent.
    const Case cases[] = {
        {"68 fails", {good3, Failing(68)}, -100001, 2, false},
        {"68 refused", {good3, Reply(68, 2, Words({0, 0}))}, -101002, 2, true},
        {"68 short", {good3, Reply(68, 0, Words({0}))}, -100016, 2, true},
        {"3 refused", {Reply(3, 4, Words({1, 2, 3}))}, -101004, 1, true},
        {"3 short", {Reply(3, 0, Words({1, 2}))}, -100016, 1, true},
        {"3 fails", {Failing(3)}, -100001, 1, false},
    };
    for (const auto& c : cases) {
        Reconnect();
        for (const auto& reply : c.replies) {
            fx.device->Push(reply);
        }
        auto status = Canary<CameraStatus>();
        EXPECT_EQ(c.status, control.GetStatus(Address(status))) << c.name;
        EXPECT_TRUE(IsCanary(&status, sizeof status)) << c.name;
        EXPECT_EQ(c.writes, Writes().size()) << c.name;
        EXPECT_EQ(c.connectedAfter, IsConnected()) << c.name;
    }
    EXPECT_EQ(-100008, control.GetStatus(nullptr));
}

// ---- GetError

const Bytes kClock1999{0x00, 0x06, 0x03, 0x99, 0x00, 0x14, 0x25, 0x36};

// Compares all seven words, so the reserved one is held to its expected zero too.
bool TimeIs(const CameraErrorReport& report, std::array<WORD, 7> expected) {
    const std::array<WORD, 7> time{report.time.year,    report.time.month,  report.time.day,
                                   report.time.hour,    report.time.minute, report.time.second,
                                   report.time.reserved};
    return time == expected;
}

TEST_F(QueriesTest, ErrorReportGivesItsDateNumberAndText) {
    Connect();
    // The payload is 8 bytes of clock, a 4-byte number and 64 bytes of text. The clock is in
    // decimal digits, two to a byte: 06 03 99 is 3 June 1999 and 14 25 36 is the time.
    fx.device->Push(Reply(120, 0, kClock1999 + Words({0x12345678}) + Text("Lens error", 64)));
    auto report = Canary<CameraErrorReport>();
    ASSERT_EQ(0, control.GetError(Address(report)));
    EXPECT_EQ(std::vector<Bytes>{Header(120)}, Writes());
    EXPECT_TRUE(TimeIs(report, {1999, 6, 3, 14, 25, 36, 0}));
    EXPECT_EQ(kCanary, report.unused[0]) << "bytes 14 and 15 are never written";
    EXPECT_EQ(kCanary, report.unused[1]);
    EXPECT_EQ(0x12345678u, report.errorNumber);
    EXPECT_EQ(Text("Lens error", 64), Bytes(report.errorText, report.errorText + 64));
}

TEST_F(QueriesTest, ErrorReportEdgeCases) {
    struct Case {
        const char* name;
        Bytes payload;
        std::array<WORD, 7> time;
        DWORD number;
        Bytes text;
    };
    const Bytes clock2005{0x00, 0x01, 0x02, 0x05, 0x00, 0x03, 0x04, 0x05};
    // The year digits 05 mean 2005, where 99 above meant 1999. A text of 64 or more bytes is cut
    // to 63 and a NUL. Bytes missing from the number count as zeros at its low end, so AB CD alone
    // gives 0xABCD0000.
    const Case cases[] = {
        {"year 05",
         clock2005 + Words({1}) + Text("", 64),
         {2005, 1, 2, 3, 4, 5, 0},
         1,
         Repeat(0, 64)},
        {"64-byte text",
         clock2005 + Words({2}) + Repeat('E', 64),
         {2005, 1, 2, 3, 4, 5, 0},
         2,
         Repeat('E', 63) + Bytes{0}},
        {"no text", clock2005 + Words({3}), {2005, 1, 2, 3, 4, 5, 0}, 3, Repeat(0, 64)},
        {"half a number",
         clock2005 + Bytes{0xAB, 0xCD},
         {2005, 1, 2, 3, 4, 5, 0},
         0xABCD0000,
         Repeat(0, 64)},
        {"longer than a report",
         clock2005 + Words({4}) + Repeat('L', 80),
         {2005, 1, 2, 3, 4, 5, 0},
         4,
         Repeat('L', 63) + Bytes{0}},
    };
    Connect();
    for (const auto& c : cases) {
        fx.device->Push(Reply(120, 0, c.payload));
        auto report = Canary<CameraErrorReport>();
        ASSERT_EQ(0, control.GetError(Address(report))) << c.name;
        EXPECT_TRUE(TimeIs(report, c.time)) << c.name;
        EXPECT_EQ(c.number, report.errorNumber) << c.name;
        EXPECT_EQ(c.text, Bytes(report.errorText, report.errorText + 64)) << c.name;
    }
}

TEST_F(QueriesTest, ErrorReportShorterByItsOwnLengthReadsZerosBeyondIt) {
    Connect();
    // Its length field ends the report after the error number; the text bytes that follow
    // in the buffer are not part of it.
    ScriptedReply reply = Reply(120, 0, kClock1999 + Words({7}) + Text("stale", 64));
    // A field of 20 ends the report at byte 24, after the 12-byte header, the clock and the
    // number.
    tesselo::protocol::WriteBE32(reply.bytes.data(), 0, 20);
    fx.device->Push(reply);
    auto report = Canary<CameraErrorReport>();
    ASSERT_EQ(0, control.GetError(Address(report)));
    EXPECT_EQ(7u, report.errorNumber);
    EXPECT_EQ(Repeat(0, 64), Bytes(report.errorText, report.errorText + 64));
}

TEST_F(QueriesTest, NoErrorReportReadsTheClock) {
    // These are length fields: 8 is a bare header and 12 adds four zero bytes. Either one means
    // there is no report, and the control then asks command 112 for the time.
    for (DWORD length : {8u, 12u}) {
        Reconnect();
        ScriptedReply header = Reply(120, 0, Repeat(0, length - 8));
        fx.device->Push(header);
        fx.device->Push(Reply(112, 0, kClock1999));
        auto report = Canary<CameraErrorReport>();
        ASSERT_EQ(0, control.GetError(Address(report))) << length;
        EXPECT_EQ((std::vector<Bytes>{Header(120), Header(112)}), Writes());
        // The clock reply is a 12-byte header and 8 bytes of time.
        EXPECT_EQ(20u, ReadSize(1));
        EXPECT_TRUE(TimeIs(report, {1999, 6, 3, 14, 25, 36, 0}));
        EXPECT_EQ(0u, report.errorNumber);
        EXPECT_EQ('\0', report.errorText[0]);
        EXPECT_EQ(kCanary, static_cast<BYTE>(report.errorText[1]))
            << "only the text's first byte is cleared";
        EXPECT_EQ(kCanary, report.unused[0]);
    }
}

// A report that promises more than arrived is read as it lies: what arrived reaches the host,
// the rest of it reads as zeros.
TEST_F(QueriesTest, ErrorReportShortOfItsLengthReadsAsItLies) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        const char* text;
    };
    ScriptedReply overlong = Reply(120, 0, kClock1999 + Words({7}));
    // The field promises 88 bytes in all, but only 24 exist, so the text reads as empty.
    tesselo::protocol::WriteBE32(overlong.bytes.data(), 0, 84);
    ScriptedReply cutShort = Reply(120, 0, kClock1999 + Words({7}) + Text("xy", 64));
    // Twenty-four bytes reach the end of the number, so the 25th is the "x" and the "y" is lost.
    cutShort.deliver = 25;
    const Case cases[] = {
        {"length past the reply", overlong, ""},
        {"delivered short of its length", cutShort, "x"},
    };
    for (const auto& c : cases) {
        Reconnect();
        fx.device->Push(c.reply);
        auto report = Canary<CameraErrorReport>();
        ASSERT_EQ(0, control.GetError(Address(report))) << c.name;
        EXPECT_EQ(1u, Writes().size()) << c.name;
        EXPECT_TRUE(TimeIs(report, {1999, 6, 3, 14, 25, 36, 0})) << c.name;
        EXPECT_EQ(7u, report.errorNumber) << c.name;
        EXPECT_STREQ(c.text, report.errorText) << c.name;
        EXPECT_EQ(0, report.errorText[sizeof report.errorText - 1]) << c.name;
    }
}

TEST_F(QueriesTest, ErrorFailuresLeaveTheRecordUntouched) {
    struct Case {
        const char* name;
        std::vector<ScriptedReply> replies;
        LONG status;
        size_t writes;
        bool connectedAfter;
    };
    // A reply without a report, which leads the control on to command 112.
    const ScriptedReply none = Reply(120, 0);
    // The refused 112 carries a valid clock, which shows that the result word is looked at before
    // the data. The short one brings three of the eight clock bytes. In each case the record must
    // not be written before the last reply has proved good.
    const Case cases[] = {
        {"120 refused", {Reply(120, 3)}, -101003, 1, true},
        {"120 fails", {Failing(120)}, -100001, 1, false},
        {"112 refused", {none, Reply(112, 6, kClock1999)}, -101006, 2, true},
        {"112 short", {none, Reply(112, 0, Bytes{0, 1, 2})}, -100016, 2, true},
        {"112 fails", {none, Failing(112)}, -100001, 2, false},
    };
    for (const auto& c : cases) {
        Reconnect();
        for (const auto& reply : c.replies) {
            fx.device->Push(reply);
        }
        auto report = Canary<CameraErrorReport>();
        EXPECT_EQ(c.status, control.GetError(Address(report))) << c.name;
        EXPECT_TRUE(IsCanary(&report, sizeof report)) << c.name;
        EXPECT_EQ(c.writes, Writes().size()) << c.name;
        EXPECT_EQ(c.connectedAfter, IsConnected()) << c.name;
    }
    EXPECT_EQ(-100008, control.GetError(nullptr));
}

// ---- All three

TEST_F(QueriesTest, FailedTransactionMakesTheNextQuerySearchAgain) {
    Connect();
    fx.device->Push(Failing(3));
    auto status = Canary<CameraStatus>();
    ASSERT_EQ(-100001, control.GetStatus(Address(status)));
    // The failure dropped the transport, so the next query has to find the camera by itself.
    EXPECT_EQ(nullptr, TesseloCtrlInspector::Transport(control));
    // Cleared here so that the opens counted below belong to the second query alone.
    fx.device->ClearEvents();
    fx.device->Push(ProductInformation(0));
    auto spec = Canary<CameraSpecification>();
    ASSERT_EQ(0, control.GetSpecification(Address(spec)));
    EXPECT_EQ(2u, Count(Kind::Open)) << "a probe, then the exchange";
    EXPECT_TRUE(IsConnected());
}

TEST_F(QueriesTest, AbsentCameraGivesNoCameraWithoutSending) {
    // No Connect comes first: the queries look for the camera themselves, find none and must
    // neither send a command nor touch a record.
    fx.device->RefuseOpen(true);
    auto spec = Canary<CameraSpecification>();
    auto status = Canary<CameraStatus>();
    auto report = Canary<CameraErrorReport>();
    EXPECT_EQ(-100002, control.GetSpecification(Address(spec)));
    EXPECT_EQ(-100002, control.GetStatus(Address(status)));
    EXPECT_EQ(-100002, control.GetError(Address(report)));
    EXPECT_EQ(0u, Count(Kind::Write));
    EXPECT_TRUE(IsCanary(&spec, sizeof spec) && IsCanary(&status, sizeof status) &&
                IsCanary(&report, sizeof report));
}

TEST_F(QueriesTest, DispatchGivesWhatTheDirectCallGives) {
    struct Case {
        DISPID dispid;
        std::vector<ScriptedReply> replies;
        std::function<SCODE(CTesseloCtrl&, LONG*)> direct;
    };
    // The last case is a refusal, so an error status and an untouched record are compared as well.
    const Case cases[] = {
        {13,
         {ProductInformation(2, TextEntry(kVdid, "V") + IntegerEntry(kSern, 4)),
          Identification(1, Text("I", 32))},
         [](CTesseloCtrl& c, LONG* r) { return c.GetSpecification(r); }},
        {14,
         {Reply(3, 0, Words({0x04000000, 0x80000000, 5})), Reply(68, 0, Words({6, 7}))},
         [](CTesseloCtrl& c, LONG* r) { return c.GetStatus(r); }},
        {15,
         {Reply(120, 0, kClock1999 + Words({9}) + Text("E", 64))},
         [](CTesseloCtrl& c, LONG* r) { return c.GetError(r); }},
        {15, {Reply(120, 5)}, [](CTesseloCtrl& c, LONG* r) { return c.GetError(r); }},
    };
    Connect();
    for (const auto& c : cases) {
        // The largest type is used for all three queries, so the comparison also covers the bytes
        // behind a smaller record and would show a write past its end.
        auto direct = Canary<CameraSpecification>();  // the largest of the three records
        auto invoked = Canary<CameraSpecification>();
        fx.device->ClearEvents();
        for (const auto& reply : c.replies) {
            fx.device->Push(reply);
        }
        const SCODE expected = c.direct(control, Address(direct));
        const auto directWrites = Writes();

        fx.device->ClearEvents();
        // The direct call used up its replies, so the same ones are queued again for the call
        // through IDispatch.
        for (const auto& reply : c.replies) {
            fx.device->Push(reply);
        }
        VARIANT result;
        // S_OK says only that the method was invoked. The query's own status comes back in the
        // variant as an SCODE, even when it is an error.
        ASSERT_EQ(S_OK, InvokeMethod(&control, c.dispid, {AddressArg(&invoked)}, &result));
        EXPECT_EQ(VT_ERROR, result.vt);
        EXPECT_EQ(expected, result.scode) << c.dispid;
        EXPECT_EQ(0, std::memcmp(&direct, &invoked, sizeof direct)) << c.dispid;
        EXPECT_EQ(directWrites, Writes()) << c.dispid;
    }
}

}  // namespace
