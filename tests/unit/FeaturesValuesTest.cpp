/*
 * Exercises the control's calls that read, write and restore camera features, with a scripted
 * device in place of the camera. Replies are pushed to the device first, then a call is made, and
 * the test compares the status, the host record handed back and the bytes written. Codes such as
 * baud and cmpc are answered by the control itself without a write, while zoom goes out as
 * commands 17 to 21. Host records hold numbers in the machine's byte order and arrive as task
 * memory, so the fixture counts live blocks around each test and a record that is not taken fails
 * it.
 */
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "FeatureTestSupport.h"

using namespace tesselo::testing;
using Kind = DeviceEvent::Kind;
using Inspect = TesseloCtrlInspector;
using tesselo::platform::Allocation;
using tesselo::platform::LiveTaskMemBlocks;
using tesselo::platform::SetAllocationFailure;

namespace {

// The first four bytes give the number of bytes after them. With the 4-byte feature code appended
// the request is 16 bytes long, and the field says 12. Byte 9 is the command, here 17.
const Bytes kHeader17 = {0, 0, 0, 12, 1, 0, 0, 0, 0, 17, 0, 0};

// A host FeatureValue: code, kind, then the value bytes as the host holds them.
Bytes HostValue(DWORD code, LONG kind, const Bytes& value) {
    // Eight bytes for code and kind, so a number makes a 12-byte record and a text of 32 makes one
    // of 40.
    Bytes record(8);
    std::memcpy(record.data(), &code, 4);
    std::memcpy(record.data() + 4, &kind, 4);
    return record + value;
}
// memcpy keeps the machine's byte order, unlike the request header above, which has the high byte
// first.
Bytes HostNumber(DWORD number) {
    Bytes bytes(4);
    std::memcpy(bytes.data(), &number, 4);
    return bytes;
}

// Compares the number of task memory blocks before and after a test. Each record received has to
// go through TakeTaskBlock once, or the count in TearDown differs.
class FeaturesValuesTest : public ControlFixture {
  protected:
    void SetUp() override { blocksBefore = LiveTaskMemBlocks(); }
    void TearDown() override { EXPECT_EQ(blocksBefore, LiveTaskMemBlocks()) << "no leak"; }
    size_t blocksBefore = 0;
};

// Each own feature by method, with no camera attached: nothing is ever opened or sent.
TEST_F(FeaturesValuesTest, OwnFeaturesAnswerFromTheTableWithoutTheCamera) {
    fx.Uninstall();
    struct Case {
        const char* code;
        LONG get;  // status of GetFeature; on 0 the record holds `value`
        LONG value;
        LONG set;  // SetFeature of the value 0
        // On 0 the record is expected to hold the number 0.
        LONG getDefault;
        LONG setDefault;
        LONG restore;
    } cases[] = {
        {"baud", 0, 0, 0, 0, -100007, 0},
        {"cmpt", 0, 0, 0, 0, -100007, 0},
        {"cmpc", 0, 0, -100007, -100007, -100007, -100007},
        {"eras", -100007, 0, -100007, -100007, -100007, -100007},
        {"evts", -100007, 0, -100007, -100007, -100007, -100007},
        {"pget", -100007, 0, -100007, -100007, -100007, -100007},
        {"pset", -100007, 0, -100007, -100007, -100007, -100007},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const auto code = static_cast<LONG>(Code(c.code));
        // A marker value, so a refusal that writes 0 can be told from one that leaves the pointer
        // alone.
        LONG_PTR address = 0x5A5A;
        // ASSERT stops the test here, because after a wrong status the address could not be read
        // as a block.
        ASSERT_EQ(c.get, control.GetFeature(code, &address));
        if (c.get == 0) {
            EXPECT_EQ(HostValue(Code(c.code), 1, HostNumber(static_cast<DWORD>(c.value))),
                      TakeTaskBlock(address));
        } else {
            EXPECT_EQ(0, address);
        }
        Bytes zero = HostValue(Code(c.code), 1, HostNumber(0));
        EXPECT_EQ(c.set, control.SetFeature(reinterpret_cast<LONG*>(zero.data())));
        address = 0x5A5A;
        ASSERT_EQ(c.getDefault, control.GetFeatureDefault(code, 77, &address));
        if (c.getDefault == 0) {
            EXPECT_EQ(HostValue(Code(c.code), 1, HostNumber(0)), TakeTaskBlock(address));
        } else {
            EXPECT_EQ(0, address);
        }
        // Refused for each code in the table, even for those that accept the same record in
        // SetFeature.
        EXPECT_EQ(c.setDefault, control.SetFeatureDefault(reinterpret_cast<LONG*>(zero.data())));
        EXPECT_EQ(c.restore, control.RestoreFeatureDefault(code, TRUE));
    }
    // Refused attempts count too, so even trying to open the port fails the test.
    EXPECT_EQ(0u, Count(Kind::Open) + Count(Kind::OpenRefused));
}

// cmpc reads 0 before a connection and 1 after Connect(), and reading it writes nothing in either
// state.
TEST_F(FeaturesValuesTest, ActualPortIsTheOneTheConnectionFound) {
    LONG_PTR address = 0;
    ASSERT_EQ(0, control.GetFeature(static_cast<LONG>(Code("cmpc")), &address));
    EXPECT_EQ(HostValue(Code("cmpc"), 1, HostNumber(0)), TakeTaskBlock(address));
    Connect();
    ASSERT_EQ(0, control.GetFeature(static_cast<LONG>(Code("cmpc")), &address));
    EXPECT_EQ(HostValue(Code("cmpc"), 1, HostNumber(1)), TakeTaskBlock(address));
    EXPECT_EQ(0u, Count(Kind::Write));
}

// The value is judged by its first four bytes, whatever the kind. A text of four zero bytes and 28
// x is therefore taken as 0 and accepted, while 32 x give a number other than 0 and are refused
// with -100008.
TEST_F(FeaturesValuesTest, OnlyZeroCanBeWrittenToTheConnectionSettings) {
    struct Case {
        const char* what;
        Bytes record;
        LONG status;
    } cases[] = {
        {"baud 9600", HostValue(Code("baud"), 1, HostNumber(9600)), -100008},
        {"baud 0", HostValue(Code("baud"), 1, HostNumber(0)), 0},
        {"baud text, first four bytes zero",
         HostValue(Code("baud"), 8, Bytes(4, 0) + Repeat('x', 28)), 0},
        {"baud text", HostValue(Code("baud"), 8, Repeat('x', 32)), -100008},
        {"cmpt 2", HostValue(Code("cmpt"), 1, HostNumber(2)), -100008},
        {"cmpt 0", HostValue(Code("cmpt"), 1, HostNumber(0)), 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.status, control.SetFeature(reinterpret_cast<LONG*>(c.record.data())));
        // Both settings stay 0 after accepted and refused writes alike.
        EXPECT_EQ(0, Inspect::BaudRate(control));
        EXPECT_EQ(0, Inspect::PortSetting(control));
    }
    EXPECT_EQ(0u, Count(Kind::Open));
}

// A code of 0 or a null pointer gives -100008 before a connection is tried, even for zoom, which
// would need the camera.
TEST_F(FeaturesValuesTest, ArgumentsAreCheckedFirst) {
    LONG_PTR address = 0x5A5A;
    Bytes noCode = HostValue(0, 1, HostNumber(0));
    EXPECT_EQ(-100008, control.GetFeature(0, &address));
    EXPECT_EQ(-100008, control.GetFeature(static_cast<LONG>(Code("zoom")), nullptr));
    EXPECT_EQ(-100008, control.GetFeatureDefault(0, 1, &address));
    EXPECT_EQ(-100008, control.GetFeatureDefault(static_cast<LONG>(Code("zoom")), 1, nullptr));
    // Here the pointer keeps its old value. Refusals that come later, such as -100007 for eras,
    // set it to 0 instead.
    EXPECT_EQ(0x5A5A, address) << "untouched";
    EXPECT_EQ(-100008, control.SetFeature(nullptr));
    EXPECT_EQ(-100008, control.SetFeature(reinterpret_cast<LONG*>(noCode.data())));
    EXPECT_EQ(-100008, control.SetFeatureDefault(nullptr));
    EXPECT_EQ(-100008, control.SetFeatureDefault(reinterpret_cast<LONG*>(noCode.data())));
    EXPECT_EQ(0u, Count(Kind::Open));
}

// The record takes its code and kind from the camera's entry, not from the request: when zoom is
// asked and wbal is answered, the host gets a wbal record. Kinds 1 and 5 become a number in the
// machine's byte order, kinds 7 and 8 are copied as 16 and 32 bytes.
TEST_F(FeaturesValuesTest, CameraValuesBecomeRecordsOfTheirKind) {
    // Sixteen different bytes, so a kind 7 value that is swapped or shifted on its way shows up.
    Bytes sixteen;
    for (BYTE i = 0; i < 16; ++i) {
        sixteen.push_back(static_cast<BYTE>(0xA0 + i));
    }
    const Bytes text = Text("Daylight", 32);
    struct Case {
        const char* what;
        Bytes entry;
        Bytes record;
    } cases[] = {
        {"kind 1", Tagged(Code("zoom"), 1, Words({0x01020304})),
         HostValue(Code("zoom"), 1, HostNumber(0x01020304))},
        {"kind 5 as an integer", Tagged(Code("zoom"), 5, Words({9})),
         HostValue(Code("zoom"), 5, HostNumber(9))},
        {"kind 7", Tagged(Code("zoom"), 7, sixteen), HostValue(Code("zoom"), 7, sixteen)},
        {"kind 8", Tagged(Code("zoom"), 8, text), HostValue(Code("zoom"), 8, text)},
        {"another code answered", Tagged(Code("wbal"), 1, Words({3})),
         HostValue(Code("wbal"), 1, HostNumber(3))},
    };
    Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One word comes before the entry in the reply body.
        Device().Push(ReplyBytes(17, 0, Words({0}) + c.entry));
        LONG_PTR address = 0;
        ASSERT_EQ(0, control.GetFeature(static_cast<LONG>(Code("zoom")), &address));
        EXPECT_EQ(c.record, TakeTaskBlock(address));
        EXPECT_EQ(kHeader17 + Words({Code("zoom")}), Writes().back());
    }
}

// The host's selector 7 goes out ahead of the feature code. Two words after the 12-byte header
// make 20 bytes, so the length field says 16.
TEST_F(FeaturesValuesTest, DefaultIsAskedWithTheHostsSelector) {
    Connect();
    Device().Push(ReplyBytes(19, 0, Words({0}) + Tagged(Code("zoom"), 1, Words({4}))));
    LONG_PTR address = 0;
    ASSERT_EQ(0, control.GetFeatureDefault(static_cast<LONG>(Code("zoom")), 7, &address));
    EXPECT_EQ(HostValue(Code("zoom"), 1, HostNumber(4)), TakeTaskBlock(address));
    EXPECT_EQ((Bytes{0, 0, 0, 16, 1, 0, 0, 0, 0, 19, 0, 0} + Words({7, Code("zoom")})),
              Writes().at(0));
}

// Once the arguments are accepted, a failed read has to replace the old address with 0, so the
// host is not left with a stray pointer to free. A camera result of 6 becomes -101000 - 6 =
// -101006. A kind 8 value with 31 of its 32 bytes and a reply without an entry both give -100016.
TEST_F(FeaturesValuesTest, ValueReadFailuresLeaveZeroAtThePointer) {
    ScriptedReply failing = Reply(17, 0);
    failing.failRead = true;
    struct Case {
        const char* what;
        ScriptedReply reply;
        LONG status;
    } cases[] = {
        {"camera result", Reply(17, 6), -101006},
        {"value cut short", Raw(ReplyBytes(17, 0, Words({0, Code("zoom"), 8}) + Repeat('x', 31))),
         -100016},
        {"no entry", Reply(17, 0), -100016},
        {"failed transaction", failing, -100001},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool isDefault : {false, true}) {
            // The failed transaction drops the connection, so its second round needs a new one.
            if (!IsConnected()) {
                Connect();
            }
            Device().Push(c.reply);
            LONG_PTR address = 0x5A5A;
            const auto code = static_cast<LONG>(Code("zoom"));
            EXPECT_EQ(c.status, isDefault ? control.GetFeatureDefault(code, 1, &address)
                                          : control.GetFeature(code, &address));
            EXPECT_EQ(0, address);
        }
    }
    EXPECT_FALSE(IsConnected());
}

TEST_F(FeaturesValuesTest, RecordsThatCannotBeAllocated) {
    Connect();
    // Refuses task memory only, so the transaction can still run and the failure falls on the
    // record.
    SetAllocationFailure([](Allocation kind, size_t) { return kind == Allocation::TaskMemory; });
    LONG_PTR address = 0x5A5A;
    // Features answered without the camera need a record too and fail in the same way.
    EXPECT_EQ(-100009, control.GetFeature(static_cast<LONG>(Code("baud")), &address));
    EXPECT_EQ(0, address);
    EXPECT_EQ(-100009, control.GetFeatureDefault(static_cast<LONG>(Code("cmpt")), 0, &address));
    // The camera's answer is good here; only the block to hold it is missing.
    Device().Push(ReplyBytes(17, 0, Words({0}) + Tagged(Code("zoom"), 1, Words({4}))));
    address = 0x5A5A;
    EXPECT_EQ(-100009, control.GetFeature(static_cast<LONG>(Code("zoom")), &address));
    EXPECT_EQ(0, address);
}

// What commands 18, 20 and 21 send, by the record's kind; each expects a 12-byte reply.
TEST_F(FeaturesValuesTest, SetAndRestoreRequestsBySizeOfKind) {
    const Bytes text = Text("Cloudy", 32);
    Bytes sixteen = Repeat(0x5C, 16);
    Bytes kind1 = HostValue(Code("zoom"), 1, HostNumber(0x01020304));
    Bytes kind7 = HostValue(Code("zoom"), 7, sixteen);
    Bytes kind8 = HostValue(Code("zoom"), 8, text);
    auto asRecord = [](Bytes& record) { return reinterpret_cast<LONG*>(record.data()); };
    // `length` counts what follows the first four bytes: 12 + 8 - 4 = 16 for a kind 1 value, 12 +
    // 4 + 32 - 4 = 44 for a text.
    auto header = [](BYTE length, BYTE command) {
        return Bytes{0, 0, 0, length, 1, 0, 0, 0, 0, command, 0, 0};
    };
    const auto zoom = static_cast<LONG>(Code("zoom"));
    struct Case {
        const char* what;
        std::function<LONG()> call;
        // Command 18 sends code and value without the kind. Command 20 puts the word 2 in front,
        // which the control adds, as the host's record has no selector. Command 21 sends the
        // host's selector first and leaves the code out when it is 0.
        Bytes request;
    } cases[] = {
        {"set kind 1", [&] { return control.SetFeature(asRecord(kind1)); },
         header(16, 18) + Words({Code("zoom"), 0x01020304})},
        {"set kind 7", [&] { return control.SetFeature(asRecord(kind7)); },
         header(28, 18) + Words({Code("zoom")}) + sixteen},
        {"set kind 8", [&] { return control.SetFeature(asRecord(kind8)); },
         header(44, 18) + Words({Code("zoom")}) + text},
        {"default kind 1", [&] { return control.SetFeatureDefault(asRecord(kind1)); },
         header(20, 20) + Words({2, Code("zoom"), 0x01020304})},
        {"default kind 7", [&] { return control.SetFeatureDefault(asRecord(kind7)); },
         header(32, 20) + Words({2, Code("zoom")}) + sixteen},
        {"default kind 8", [&] { return control.SetFeatureDefault(asRecord(kind8)); },
         header(48, 20) + Words({2, Code("zoom")}) + text},
        {"restore a feature", [&] { return control.RestoreFeatureDefault(zoom, 1); },
         header(16, 21) + Words({1, Code("zoom")})},
        {"restore naming no feature", [&] { return control.RestoreFeatureDefault(0, 3); },
         header(12, 21) + Words({3})},
    };
    Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, Writes() would still hold the requests of the cases before.
        Device().ClearEvents();
        // Byte 9 of the expected request is its command, so the scripted reply matches the call.
        Device().Push(Reply(c.request[9], 0));
        EXPECT_EQ(0, c.call());
        ASSERT_EQ(1u, Writes().size());
        EXPECT_EQ(c.request, Writes()[0]);
        EXPECT_EQ(12u, Device().EventsOf(Kind::Read).at(0).size);

        // The same call again, now with camera result 3, which becomes -101000 - 3.
        Device().Push(Reply(c.request[9], 3));
        EXPECT_EQ(-101003, c.call());
    }
}

// With the port refused, each call ends with -100002 before anything is written.
// RestoreFeatureDefault accepts code 0, so it reaches the same point instead of failing on its
// arguments.
TEST_F(FeaturesValuesTest, SetWithoutACameraSendsNothing) {
    Device().RefuseOpen(true);
    Bytes record = HostValue(Code("zoom"), 1, HostNumber(1));
    EXPECT_EQ(-100002, control.SetFeature(reinterpret_cast<LONG*>(record.data())));
    EXPECT_EQ(-100002, control.SetFeatureDefault(reinterpret_cast<LONG*>(record.data())));
    EXPECT_EQ(-100002, control.RestoreFeatureDefault(0, 0));
    EXPECT_EQ(0u, Count(Kind::Write));
}

}  // namespace
