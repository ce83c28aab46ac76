/*
 * Checks how the control lists its features and describes one capability, both for features the
 * camera reports and for the seven the control supplies itself. Camera replies are built as
 * big-endian packets, the control converts them into task memory blocks in host byte order, and
 * the tests take those blocks and compare them field by field. Many replies are damaged on
 * purpose, by a wrong count, a wrong length field or a missing part, to fix which status each kind
 * of damage gives. The markers 55 and 0x5A5A in host variables show what a failed call writes and
 * what it leaves alone.
 */
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "FeatureTestSupport.h"
#include "protocol/ByteOrder.h"

using namespace tesselo::testing;
using Kind = DeviceEvent::Kind;
using tesselo::platform::Allocation;
using tesselo::platform::LiveTaskMemBlocks;
using tesselo::platform::SetAllocationFailure;

namespace {

// The order matters: the control appends these codes in this order after the camera's, so 'eras'
// marks where its own part of a list begins.
const std::vector<LONG> kOwnCodes = {
    static_cast<LONG>(Code("eras")), static_cast<LONG>(Code("evts")),
    static_cast<LONG>(Code("pget")), static_cast<LONG>(Code("pset")),
    static_cast<LONG>(Code("baud")), static_cast<LONG>(Code("cmpt")),
    static_cast<LONG>(Code("cmpc"))};

// The count is given apart from the tags so that a test can state more entries than it sends. Each
// entry has kind 1 and a zero value, since only the tags end up in the list.
Bytes FeatureList(std::initializer_list<DWORD> tags, DWORD count) {
    Bytes payload = Words({count});
    for (DWORD tag : tags) {
        payload = payload + Tagged(tag, 1, Words({0}));
    }
    return ReplyBytes(17, 0, payload);
}

// A capability reply: the unread word, code, camera form, name, then the form's part.
Bytes CapabilityReply(DWORD code, DWORD form, const Bytes& part, const std::string& name = "Zoom") {
    // Counted from the start of the packet, the unread word lies at 12, the code at 16, the form
    // at 20, the name at 24 to 55 and the form's part from 56. The length field leaves out its own
    // four bytes, so a stated length n ends the packet at n + 4.
    return ReplyBytes(16, 0, Words({0, code, form}) + Text(name, 32) + part);
}

class FeaturesCatalogueTest : public ControlFixture {
  protected:
    // Taken before each test and compared after it, so every block the control hands out must have
    // been released by then.
    void SetUp() override { blocksBefore = LiveTaskMemBlocks(); }
    void TearDown() override { EXPECT_EQ(blocksBefore, LiveTaskMemBlocks()) << "no leak"; }

    // Takes the block over from the host's pointer and requires exactly four bytes for each code,
    // with nothing before or after them.
    std::vector<LONG> ListCodes(LONG_PTR address, LONG count) {
        Bytes block = TakeTaskBlock(address);
        EXPECT_EQ(static_cast<size_t>(count) * 4, block.size());
        std::vector<LONG> codes(static_cast<size_t>(count));
        std::memcpy(codes.data(), block.data(), block.size());
        return codes;
    }
    // The capability the camera's reply converts into, or the status.
    LONG CameraCapability(const Bytes& reply, Bytes* record) {
        Device().Push(reply);
        // Not 0, so the check below proves that the control cleared the pointer itself.
        LONG_PTR address = 0x5A5A;
        LONG status = control.GetFeatureCapability(static_cast<LONG>(Code("zoom")), &address);
        if (status == 0) {
            *record = TakeTaskBlock(address);
        } else {
            EXPECT_EQ(0, address) << "0 at the host's pointer on failure";
        }
        return status;
    }

    size_t blocksBefore = 0;
};

TEST_F(FeaturesCatalogueTest, CameraCodesComeFirstThenTheSevenOwn) {
    Connect();
    Device().Push(FeatureList({Code("zoom"), Code("flsh"), Code("wbal")}, 3));
    LONG count = 0;
    LONG_PTR list = 0;
    ASSERT_EQ(0, control.GetFeatureList(&count, &list));
    // A bare header with command 17 asks for the list. The same command followed by a code reads
    // that one feature.
    EXPECT_EQ((Bytes{0, 0, 0, 8, 1, 0, 0, 0, 0, 17, 0, 0}), Writes().at(0));
    // Three from the camera and seven of the control's own.
    ASSERT_EQ(10, count);
    std::vector<LONG> expected = {static_cast<LONG>(Code("zoom")), static_cast<LONG>(Code("flsh")),
                                  static_cast<LONG>(Code("wbal"))};
    expected.insert(expected.end(), kOwnCodes.begin(), kOwnCodes.end());
    EXPECT_EQ(expected, ListCodes(list, count));
}

TEST_F(FeaturesCatalogueTest, AnOwnCodeTheCameraAlsoListsAppearsTwice) {
    Connect();
    Device().Push(FeatureList({Code("baud")}, 1));
    LONG count = 0;
    LONG_PTR list = 0;
    ASSERT_EQ(0, control.GetFeatureList(&count, &list));
    auto codes = ListCodes(list, count);
    // One camera code plus seven: the two sources are joined without removing duplicates, so a
    // host can meet the same code twice.
    ASSERT_EQ(8u, codes.size());
    EXPECT_EQ(2, std::count(codes.begin(), codes.end(), static_cast<LONG>(Code("baud"))));
}

// The count is trusted only as far as tags lie within the reply: the bytes that arrived and
// the bytes its length field states, whichever end first.
TEST_F(FeaturesCatalogueTest, CountIsCutToTheTagsWithinTheReply) {
    // Count 5; two whole entries and the tag of a third arrive.
    Bytes arrived = FeatureList({Code("zoom"), Code("flsh")}, 5) + Words({Code("wbal")});
    // The words added at the end are not in the length that FeatureList wrote. The field is set
    // again to count them, or the stated end would cut off the third tag and this would test the
    // other limit.
    tesselo::protocol::WriteBE32(arrived.data(), 0, static_cast<DWORD>(arrived.size() - 4));
    // Count 3, all three entries arrive, but the length field counts only the first's tag.
    Bytes stated = FeatureList({Code("zoom"), Code("flsh"), Code("wbal")}, 3);
    // 16 is the 8 remaining header bytes, the 4 of the count and the 4 of the first tag. The
    // stated end is then byte 20, and the two later entries do not count although they arrived.
    tesselo::protocol::WriteBE32(stated.data(), 0, 16);
    struct Case {
        const char* what;
        Bytes reply;
        size_t cameraCodes;
        DWORD lastCameraCode;
    } cases[] = {
        {"tags that arrived", arrived, 3, Code("wbal")},
        {"entries past the stated end", stated, 1, Code("zoom")},
    };
    Connect();
    for (const Case& c : cases) {
        Device().Push(c.reply);
        LONG count = 0;
        LONG_PTR list = 0;
        ASSERT_EQ(0, control.GetFeatureList(&count, &list)) << c.what;
        auto codes = ListCodes(list, count);
        // The block shrinks with the cut count: 3 + 7 codes for the first reply although it claims
        // 5, and 1 + 7 for the second although it claims 3.
        ASSERT_EQ(c.cameraCodes + 7, codes.size()) << c.what;
        EXPECT_EQ(static_cast<LONG>(c.lastCameraCode), codes[c.cameraCodes - 1]) << c.what;
        EXPECT_EQ(static_cast<LONG>(Code("eras")), codes[c.cameraCodes]) << c.what;
    }
}

TEST_F(FeaturesCatalogueTest, ListFailures) {
    struct Case {
        const char* what;
        ScriptedReply reply;
        LONG status;
    };
    ScriptedReply failing = Reply(17, 0);
    failing.failRead = true;
    // The failed transaction stands last because it drops the link, which the check after the loop
    // relies on.
    Case cases[] = {
        {"count 0", Raw(FeatureList({}, 0)), -100016},
        {"no count", Reply(17, 0), -100016},
        {"camera result", Reply(17, 4), -101004},
        {"failed transaction", failing, -100001},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Connects for the first case, and again if an earlier case has dropped the link.
        if (!IsConnected()) {
            Connect();
        }
        Device().Push(c.reply);
        LONG count = 55;
        LONG_PTR list = 0x5A5A;
        EXPECT_EQ(c.status, control.GetFeatureList(&count, &list));
        // Once a camera is connected, a failed list sets the count to 0 but leaves the list
        // pointer as it was, so a host cannot tell failure by the pointer.
        EXPECT_EQ(0, count);
        EXPECT_EQ(0x5A5A, list);
    }
    EXPECT_FALSE(IsConnected()) << "the failed transaction disconnected";
}

TEST_F(FeaturesCatalogueTest, ListArgumentsAndConnection) {
    LONG count = 55;
    LONG_PTR list = 0x5A5A;
    EXPECT_EQ(-100008, control.GetFeatureList(nullptr, &list));
    EXPECT_EQ(-100008, control.GetFeatureList(&count, nullptr));
    // With the arguments in order the control goes on to search for a camera. It fails there
    // before touching either variable, unlike the failures after a connection, which clear the
    // count.
    Device().RefuseOpen(true);
    EXPECT_EQ(-100002, control.GetFeatureList(&count, &list));
    EXPECT_EQ(55, count) << "count untouched when no camera is found";
    EXPECT_EQ(0x5A5A, list);
    EXPECT_EQ(0u, Count(Kind::Write));
}

TEST_F(FeaturesCatalogueTest, ListThatCannotBeAllocatedKeepsItsCount) {
    Connect();
    Device().Push(FeatureList({Code("zoom")}, 1));
    // Fails task memory only, so the transaction itself still works and the error arises when the
    // host's block is made.
    SetAllocationFailure([](Allocation kind, size_t) { return kind == Allocation::TaskMemory; });
    LONG count = 0;
    LONG_PTR list = 0x5A5A;
    EXPECT_EQ(-100009, control.GetFeatureList(&count, &list));
    // The count, 1 + 7, is written before the allocation. A host must therefore go by the status,
    // since a count above 0 does not prove there is a list.
    EXPECT_EQ(8, count);
    EXPECT_EQ(0x5A5A, list);
}

// The seven own capabilities, built with no camera attached.
TEST_F(FeaturesCatalogueTest, OwnCapabilitiesNeedNoCamera) {
    fx.Uninstall();
    struct Entry {
        std::string name;
        LONG value;
    };
    // The expected record. A list takes 48 bytes plus 36 for each entry: 84 for one, 120 for two,
    // 300 for seven. A range has three words after the first 40 bytes and so takes 52.
    struct Case {
        const char* code;
        size_t size;
        LONG form;
        std::string name;
        LONG first, second;  // list: count and default; range: minimum and maximum
        std::vector<Entry> entries;
        LONG third = 0;
    } cases[] = {
        {"eras",
         84,
         9,
         "EraseFile types",
         1,
         static_cast<LONG>(Code("iers")),
         {{"Can erase single file", static_cast<LONG>(Code("iers"))}}},
        {"evts", 52, 1, "GetStatus delay", 200, 3000, {}, 500},
        {"pget",
         300,
         9,
         "GetData types",
         7,
         static_cast<LONG>(Code("file")),
         {{"file", static_cast<LONG>(Code("file"))},
          {"backstore", static_cast<LONG>(Code("bkst"))},
          {"thumbnail (RGB)", static_cast<LONG>(Code("thum"))},
          {"screennail (backstore)", static_cast<LONG>(Code("snal"))},
          {"audio", static_cast<LONG>(Code("audo"))},
          {"raw thumbnail", static_cast<LONG>(Code("rthm"))},
          {"raw screennail", static_cast<LONG>(Code("rscn"))}}},
        {"pset",
         120,
         9,
         "SetData types",
         2,
         static_cast<LONG>(Code("file")),
         {{"file", static_cast<LONG>(Code("file"))},
          {"backstore", static_cast<LONG>(Code("bkst"))}}},
        {"baud", 84, 9, "Baud rates", 1, 0, {{"0", 0}}},
        {"cmpt", 84, 9, "Ports", 1, 0, {{"auto", 0}}},
        {"cmpc",
         300,
         9,
         "Actual port",
         7,
         0,
         {{"Unknown", 0},
          {"COM1", 1},
          {"COM2", 2},
          {"COM3", 3},
          {"COM4", 4},
          {"COM5", 5},
          {"COM6", 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        LONG_PTR address = 0;
        ASSERT_EQ(0, control.GetFeatureCapability(static_cast<LONG>(Code(c.code)), &address));
        Bytes record = TakeTaskBlock(address);
        ASSERT_EQ(c.size, record.size());
        EXPECT_EQ(static_cast<LONG>(Code(c.code)), LongAt(record, 0));
        EXPECT_EQ(c.form, LongAt(record, 4));
        EXPECT_EQ(c.name, TextAt(record, 8, 32));
        // The last byte of the 32-byte name field, which starts at 8, has to be the closing NUL.
        EXPECT_EQ(0, record[39]);
        EXPECT_EQ(c.first, LongAt(record, 40));
        EXPECT_EQ(c.second, LongAt(record, 44));
        // Only a range has a number at 48; in a list the first entry's name begins there.
        if (c.form == 1) {
            EXPECT_EQ(c.third, LongAt(record, 48));
        }
        // Entry i has its name at 48 + 36i and its value 32 bytes later, so the second entry lies
        // at 84 and 116.
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(c.entries[i].name, TextAt(record, 48 + 36 * i, 32));
            // The rest of the name field must be zero to its end: for \"0\" that is 31 bytes.
            // Otherwise leftover memory could reach the host in the block.
            EXPECT_EQ(Bytes(32 - c.entries[i].name.size(), 0),
                      Bytes(record.begin() + 48 + 36 * i + c.entries[i].name.size(),
                            record.begin() + 80 + 36 * i))
                << "names NUL-padded";
            EXPECT_EQ(c.entries[i].value, LongAt(record, 80 + 36 * i));
        }
    }
    // Counts refused opens as well, so the control may not even have tried to reach a camera.
    EXPECT_EQ(0u, Count(Kind::Open) + Count(Kind::OpenRefused));
    EXPECT_FALSE(IsConnected());
}

TEST_F(FeaturesCatalogueTest, OwnCapabilityThatCannotBeAllocated) {
    SetAllocationFailure([](Allocation kind, size_t) { return kind == Allocation::TaskMemory; });
    LONG_PTR address = 0x5A5A;
    EXPECT_EQ(-100009, control.GetFeatureCapability(static_cast<LONG>(Code("pget")), &address));
    // Unlike the list pointer, the capability pointer is cleared when the block cannot be made.
    EXPECT_EQ(0, address);
}

TEST_F(FeaturesCatalogueTest, CapabilityArguments) {
    LONG_PTR address = 0x5A5A;
    // The arguments are checked before anything is written. Only after that is the pointer set to
    // 0 and a camera looked for, which is why the refused connection further down leaves 0 and
    // this call leaves the marker.
    EXPECT_EQ(-100008, control.GetFeatureCapability(0, &address));
    EXPECT_EQ(0x5A5A, address) << "nothing written for a refused argument";
    EXPECT_EQ(-100008, control.GetFeatureCapability(static_cast<LONG>(Code("pget")), nullptr));
    Device().RefuseOpen(true);
    // 'zoom' is not one of the control's own codes, so it needs a camera where 'pget' does not.
    EXPECT_EQ(-100002, control.GetFeatureCapability(static_cast<LONG>(Code("zoom")), &address));
    EXPECT_EQ(0, address);
}

TEST_F(FeaturesCatalogueTest, CameraRangeTakesFormTwoOnlyForANegativeMinimumNotAboveTheMaximum) {
    Connect();
    // The camera sends form 2 for every range, and the record's form depends on the limits. -5 to
    // 5 and -5 to -5 give 2. 0 to 5 gives 1 for want of a negative minimum, and -5 to -10 gives 1
    // because the minimum lies above the maximum.
    struct Case {
        LONG minimum, maximum;
        LONG form;
    } cases[] = {{-5, 5, 2}, {0, 5, 1}, {-5, -10, 1}, {-5, -5, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minimum);
        Bytes record;
        ASSERT_EQ(
            0, CameraCapability(CapabilityReply(Code("zoom"), 2,
                                                Words({static_cast<DWORD>(c.minimum),
                                                       static_cast<DWORD>(c.maximum), 0xFFFFFFFE})),
                                &record));
        ASSERT_EQ(52u, record.size());
        EXPECT_EQ(static_cast<LONG>(Code("zoom")), LongAt(record, 0));
        EXPECT_EQ(c.form, LongAt(record, 4));
        EXPECT_EQ("Zoom", TextAt(record, 8, 32));
        EXPECT_EQ(c.minimum, LongAt(record, 40));
        EXPECT_EQ(c.maximum, LongAt(record, 44));
        // The third word is copied whatever the form: 0xFFFFFFFE on the wire reads as -2 in the
        // host's signed LONG.
        EXPECT_EQ(-2, LongAt(record, 48));
    }
    const Bytes request = Writes().at(0);
    // Length 12 is the 8 remaining header bytes plus the code, whose letters go out in reading
    // order.
    EXPECT_EQ((Bytes{0, 0, 0, 12, 1, 0, 0, 0, 0, 16, 0, 0, 'z', 'o', 'o', 'm'}), request);
}

TEST_F(FeaturesCatalogueTest, CameraListKeepsItsNamesAsSent) {
    Connect();
    // Fills an entry's name field completely and so leaves no room for a NUL.
    const Bytes fullName = Repeat('N', 32);
    Bytes record;
    ASSERT_EQ(0, CameraCapability(CapabilityReply(Code("zoom"), 1,
                                                  Words({2, 7}) + fullName + Words({7}) +
                                                      Text("Wide", 32) + Words({0x01020304}),
                                                  std::string(32, 'Z')),
                                  &record));
    ASSERT_EQ(120u, record.size());
    // The camera numbers a list as form 1 and the record as form 9, the same form the control's
    // own lists have.
    EXPECT_EQ(9, LongAt(record, 4));
    // The capability's own name gives up its last letter for the NUL: 32 letters go in and 31 come
    // out.
    EXPECT_EQ(std::string(31, 'Z'), TextAt(record, 8, 32)) << "the name ends in a NUL";
    EXPECT_EQ(2, LongAt(record, 40));
    EXPECT_EQ(7, LongAt(record, 44));
    // Entry names get no such NUL. One of 32 letters runs straight into the value at 80, so a host
    // has to limit its read to the field.
    EXPECT_EQ(fullName, Bytes(record.begin() + 48, record.begin() + 80));
    EXPECT_EQ(7, LongAt(record, 80));
    EXPECT_EQ("Wide", TextAt(record, 84, 32));
    EXPECT_EQ(0x01020304, LongAt(record, 116));
}

TEST_F(FeaturesCatalogueTest, CameraSingleValuesTakeTheirKindAsForm) {
    Connect();
    Bytes text = Repeat('t', 32);
    Bytes sixteen;
    // Sixteen different bytes, so that any change of order would show.
    for (BYTE i = 0; i < 16; ++i) {
        sixteen.push_back(i);
    }
    // Kinds 1 and 5 are numbers and turn from the camera's byte order into the host's, so
    // 0x01020304 is stored as 4, 3, 2, 1. Kinds 7 and 8 are 16 and 32 plain bytes and are copied
    // as sent.
    struct Case {
        DWORD kind;
        Bytes value;
        Bytes recordValue;
    } cases[] = {
        {1, Words({0x01020304}), Bytes{4, 3, 2, 1}},
        {5, Words({0xFFFFFFFF}), Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
        {8, text, text},
        {7, sixteen, sixteen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Bytes record;
        ASSERT_EQ(0, CameraCapability(CapabilityReply(Code("zoom"), 3, Words({c.kind}) + c.value),
                                      &record));
        // The value follows the name directly, with no word for its kind, because the form at
        // offset 4 already says it. The record is 44 bytes for a number, 56 for kind 7 and 72 for
        // kind 8.
        ASSERT_EQ(40 + c.value.size(), record.size());
        EXPECT_EQ(static_cast<LONG>(Code("zoom")), LongAt(record, 0));
        EXPECT_EQ(static_cast<LONG>(c.kind), LongAt(record, 4));
        EXPECT_EQ("Zoom", TextAt(record, 8, 32));
        EXPECT_EQ(c.recordValue, Bytes(record.begin() + 40, record.end()));
    }
}

TEST_F(FeaturesCatalogueTest, CameraCapabilitiesThatCannotBeUsed) {
    struct Case {
        const char* what;
        Bytes reply;
        LONG status;
    };
    Bytes entry = Text("Wide", 32) + Words({1});
    Bytes overstated = CapabilityReply(Code("zoom"), 2, Words({0, 5, 0}));
    // The whole packet size is 4 more than the right length, as the field does not count itself,
    // so the packet claims four bytes that never came.
    tesselo::protocol::WriteBE32(overstated.data(), 0, static_cast<DWORD>(overstated.size()));
    Bytes noCapability = CapabilityReply(Code("zoom"), 2, Words({0, 5, 0}));
    // 8 + 4: the stated end is byte 16, right after the unread word, so no byte of a capability is
    // left.
    tesselo::protocol::WriteBE32(noCapability.data(), 0, 12);
    Bytes understated = CapabilityReply(Code("zoom"), 2, Words({0, 5, 0}));
    // The stated end is byte 12, the end of the header, which leaves out even the unread word.
    tesselo::protocol::WriteBE32(understated.data(), 0, 8);
    // Three statuses keep the kinds of damage apart. -100007 means the reply ends exactly where
    // the capability would begin, at 16. -100016 means its length or its form cannot be used.
    // -100008 means the form is known but its part is too short: three entries need 40 + 8 + 3 *
    // 36 = 156 bytes from the code on, and only 100 are there.
    Case cases[] = {
        {"ends at offset 16", ReplyBytes(16, 0, Words({0})), -100007},
        {"ends before its form", ReplyBytes(16, 0, Words({0, Code("zoom")}) + Bytes{0, 0}),
         -100016},
        {"form 4", CapabilityReply(Code("zoom"), 4, Words({0, 5, 0})), -100016},
        {"form 0", CapabilityReply(Code("zoom"), 0, Words({0, 5, 0})), -100016},
        {"length field counts no capability", noCapability, -100007},
        {"length field below the capability", understated, -100016},
        {"length field past what arrived", overstated, -100016},
        {"3 entries in 100 bytes",
         CapabilityReply(Code("zoom"), 1, Words({3, 0}) + entry + Bytes(16, 0)), -100008},
        {"list without its count", CapabilityReply(Code("zoom"), 1, Words({0})), -100008},
        {"range of two values", CapabilityReply(Code("zoom"), 2, Words({0, 5})), -100008},
        {"single value without a value", CapabilityReply(Code("zoom"), 3, Words({1})), -100008},
        {"single value without a kind", CapabilityReply(Code("zoom"), 3, {}), -100008},
        {"text of 4 bytes", CapabilityReply(Code("zoom"), 3, Words({8, 0x41424344})), -100008},
        {"16 bytes in 15", CapabilityReply(Code("zoom"), 3, Words({7}) + Bytes(15, 1)), -100008},
        {"camera result", ReplyBytes(16, 9), -101009},
    };
    Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes record;
        EXPECT_EQ(c.status, CameraCapability(c.reply, &record));
    }
    // A reply that cannot be used is still a completed exchange, so none of these cases drops the
    // link.
    EXPECT_TRUE(IsConnected());
}

TEST_F(FeaturesCatalogueTest, CameraCapabilityFailedTransactionOrAllocation) {
    Connect();
    ScriptedReply failing = Reply(16, 0);
    failing.failWrite = true;
    Device().Push(failing);
    LONG_PTR address = 0x5A5A;
    EXPECT_EQ(-100001, control.GetFeatureCapability(static_cast<LONG>(Code("zoom")), &address));
    // The pointer is cleared when the exchange itself fails too, so on this path a host finds
    // either a block or 0.
    EXPECT_EQ(0, address);
    EXPECT_FALSE(IsConnected());

    Connect();
    // The reply queued next is a valid range, so the only thing left to fail is making the host's
    // block.
    SetAllocationFailure([](Allocation kind, size_t) { return kind == Allocation::TaskMemory; });
    Bytes record;
    EXPECT_EQ(-100009,
              CameraCapability(CapabilityReply(Code("zoom"), 2, Words({0, 5, 0})), &record));
}

}  // namespace
