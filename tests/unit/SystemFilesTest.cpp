/*
 * Drives the control's system file listing, app start and script name calls against a scripted
 * device. A test queues replies with Push, makes the call, then checks the status, the outputs and
 * the bytes the device saw written. Replies must be queued before the call that consumes them.
 * Outputs start with marker values so that an untouched output can be told from one set to zero,
 * and the fixture compares task memory block counts around each test to catch leaks.
 */
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "protocol/ByteOrder.h"
#include "records/FileNames.h"

using namespace tesselo::testing;
using Kind = DeviceEvent::Kind;
using tesselo::platform::Allocation;
using tesselo::platform::LiveTaskMemBlocks;
using tesselo::platform::SetAllocationFailure;
using tesselo::records::HostFileRef;

namespace {

// The zeroed struct supplies the terminator, since only the characters are copied. The text must
// therefore be shorter than the reference's text field.
HostFileRef Ref(const std::string& text) {
    HostFileRef reference{};
    reference.format = 1;
    reference.drive = 0;
    std::memcpy(reference.text, text.data(), text.size());
    return reference;
}
// The control takes file references as LONG pointers, so the struct is passed by address and must
// outlive the call.
LONG* Arg(HostFileRef& reference) {
    return reinterpret_cast<LONG*>(&reference);
}
// Builds the 12-byte request header. The big-endian length leaves out its own 4 bytes: a bare
// header states 8, and one followed by a 16-byte name states 24.
Bytes Header(BYTE length, BYTE command) {
    return Bytes{0, 0, 0, length, 1, 0, 0, 0, 0, command, 0, 0};
}

class SystemFilesTest : public ControlFixture {
  protected:
    void SetUp() override { blocksBefore = LiveTaskMemBlocks(); }
    void TearDown() override { EXPECT_EQ(blocksBefore, LiveTaskMemBlocks()) << "no leak"; }

    // The listed texts, or the status when the call fails.
    std::vector<std::string> List(const ScriptedReply& reply, LONG* status) {
        // Queues one reply and makes one listing call, so the connection must already be open or
        // be opened by the call itself.
        Device().Push(reply);
        LONG count = 55;
        LONG_PTR address = 0x5A5A;
        *status = control.GetSystemFileList(&count, &address);
        std::vector<std::string> texts;
        if (*status != 0) {
            EXPECT_EQ(0, address);
            return texts;
        }
        // An empty list allocates nothing, so the address must be zero and there is no block to
        // free.
        if (count == 0) {
            EXPECT_EQ(0, address) << "nothing to free";
            return texts;
        }
        // The caller owns the returned array, one task memory block sized for exactly count
        // references, and frees it once the texts are copied out.
        auto* refs = reinterpret_cast<HostFileRef*>(address);
        EXPECT_EQ(static_cast<size_t>(count) * sizeof(HostFileRef),
                  tesselo::platform::TaskMemSize(refs));
        for (LONG i = 0; i < count; ++i) {
            EXPECT_EQ(1, refs[i].format);
            EXPECT_EQ(2, refs[i].drive);
            texts.push_back(refs[i].text);
        }
        CoTaskMemFree(refs);
        return texts;
    }

    size_t blocksBefore = 0;
};

// A reply whose length field states `length` whatever follows it.
static Bytes StatedAs(DWORD length, Bytes reply) {
    // Overwrites the length in place, leaving the bytes that follow as they were, so the stated
    // and actual sizes can disagree.
    tesselo::protocol::WriteBE32(reply.data(), 0, length);
    return reply;
}

TEST_F(SystemFilesTest, SystemFilesAreListedOnDriveTwoInTheSystemFolder) {
    // Sixteen characters fill the name field with no terminator, so the listing must stop at the
    // field's width.
    const Bytes sixteen(16, 'S');
    struct Case {
        const char* what;
        Bytes reply;
        std::vector<std::string> texts;
    } cases[] = {
        {"header only", ReplyBytes(176, 0), {}},
        {"count 0", ReplyBytes(176, 0, Words({0})), {}},
        {"negative count", ReplyBytes(176, 0, Words({0xFFFFFFFF}) + Text("A.BIN", 16)), {}},
        {"two names",
         ReplyBytes(176, 0, Words({2}) + Text("A.BIN", 16) + Text("B.BIN", 16)),
         {"2:SYSTEM/A.BIN", "2:SYSTEM/B.BIN"}},
        {"a name filling its field",
         ReplyBytes(176, 0, Words({1}) + sixteen),
         {"2:SYSTEM/" + std::string(16, 'S')}},
        {"count past the names that arrived",
         ReplyBytes(176, 0, Words({5}) + Text("A.BIN", 16) + Text("B.BIN", 16) + Text("C", 15)),
         {"2:SYSTEM/A.BIN", "2:SYSTEM/B.BIN"}},
        {"names past the stated end",
         StatedAs(36, ReplyBytes(176, 0, Words({2}) + Text("A.BIN", 16) + Text("B.BIN", 16))),
         {"2:SYSTEM/A.BIN"}},
    };
    Connect();
    // A count is only an upper limit: with 5 stated, two whole names and 15 bytes of a third yield
    // two texts. Names must also lie within the stated length: 36 ends inside B.BIN's field, so
    // only A.BIN is listed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedReply reply;
        reply.bytes = c.reply;
        LONG status = 55;
        EXPECT_EQ(c.texts, List(reply, &status));
        EXPECT_EQ(0, status);
    }
    EXPECT_EQ(Header(8, 176), Writes().at(0));
}

TEST_F(SystemFilesTest, SystemFileListFailuresLeaveBothOutputsZero) {
    ScriptedReply failing = Reply(176, 0);
    failing.failWrite = true;
    // A camera result is reported as -101000 minus its value, so 4 gives -101004. The failing
    // write comes last because the test then expects the control to be disconnected.
    struct Case {
        const char* what;
        ScriptedReply reply;
        LONG status;
    } cases[] = {{"camera result", Reply(176, 4), -101004},
                 {"failed transaction", failing, -100001}};
    Connect();
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Device().Push(c.reply);
        LONG count = 55;
        LONG_PTR address = 0x5A5A;
        EXPECT_EQ(c.status, control.GetSystemFileList(&count, &address));
        EXPECT_EQ(0, count);
        EXPECT_EQ(0, address);
    }
    EXPECT_FALSE(IsConnected());

    LONG count = 55;
    LONG_PTR address = 0x5A5A;
    // A null argument is refused before the other output is touched, so the markers survive,
    // unlike the failures above, which zero both.
    EXPECT_EQ(-100008, control.GetSystemFileList(nullptr, &address));
    EXPECT_EQ(-100008, control.GetSystemFileList(&count, nullptr));
    EXPECT_EQ(55, count);
    EXPECT_EQ(0x5A5A, address);
}

TEST_F(SystemFilesTest, SystemFileListThatCannotBeAllocatedKeepsItsCount) {
    Connect();
    Device().Push(ReplyBytes(176, 0, Words({2}) + Text("A.BIN", 16) + Text("B.BIN", 16)));
    // Fails task memory requests only, so the reply is still received and its count of 2 is stored
    // before the array allocation fails. A nonzero count therefore does not mean there is an
    // array.
    SetAllocationFailure([](Allocation kind, size_t) { return kind == Allocation::TaskMemory; });
    LONG count = 55;
    LONG_PTR address = 0x5A5A;
    EXPECT_EQ(-100009, control.GetSystemFileList(&count, &address));
    EXPECT_EQ(2, count);
    EXPECT_EQ(0, address);
}

TEST_F(SystemFilesTest, RunAppSendsOnlyTheName) {
    HostFileRef inFolder = Ref("0:DCIM/APP.BIN");
    HostFileRef elsewhere = Ref("3:OTHER/SUB/APP.BIN");
    LONG parameter = 99;
    // There is no Connect here: RunApp opens the connection itself. Both replies are queued up
    // front and used in order.
    Device().Push(Reply(177, 0));
    Device().Push(Reply(177, 0));
    EXPECT_EQ(0, control.RunApp(Arg(inFolder), nullptr));
    EXPECT_EQ(0, control.RunApp(Arg(elsewhere), &parameter));
    auto writes = Writes();
    ASSERT_EQ(2u, writes.size());
    EXPECT_EQ(Header(24, 177) + Text("APP.BIN", 16), writes[0]);
    // Drive, folder and the optional parameter never reach the wire, so both requests are
    // identical.
    EXPECT_EQ(writes[0], writes[1]);
    EXPECT_EQ(12u, Device().EventsOf(Kind::Read).at(0).size);
    Device().Push(Reply(177, 8));
    EXPECT_EQ(-101008, control.RunApp(Arg(inFolder), nullptr));
}

TEST_F(SystemFilesTest, ReferencesThatNameNoFileAreRefusedAfterConnectingWithNothingSent) {
    HostFileRef folder = Ref("0:DCIM/");
    // The name has 15 characters and would fit the 16-byte wire field, yet it is still refused.
    HostFileRef badName = Ref("0:DCIM/TOOLONGNAME.BIN");
    HostFileRef badFormat = Ref("0:DCIM/APP.BIN");
    badFormat.format = 2;
    LONG name[8] = {};
    for (HostFileRef* reference : {&folder, &badName, &badFormat}) {
        SCOPED_TRACE(reference->text);
        EXPECT_EQ(-100008, control.RunApp(Arg(*reference), nullptr));
        EXPECT_EQ(-100008, control.GetScriptName(Arg(*reference), name));
    }
    EXPECT_TRUE(IsConnected()) << "the reference is checked after connecting";
    EXPECT_EQ(0u, Count(Kind::Write));
    // Disconnecting and clearing the events makes the open count below cover just the null pointer
    // calls.
    control.Connect(FALSE);
    Device().ClearEvents();
    // A valid reference leaves the null output as the sole reason for refusal.
    HostFileRef good = Ref("0:APP.BIN");
    EXPECT_EQ(-100008, control.RunApp(nullptr, name));
    EXPECT_EQ(-100008, control.GetScriptName(nullptr, name));
    EXPECT_EQ(-100008, control.GetScriptName(Arg(good), nullptr));
    EXPECT_EQ(0u, Count(Kind::Open)) << "null pointers are refused before connecting";
}

TEST_F(SystemFilesTest, ScriptNameIsCutToThirtyOneCharacters) {
    HostFileRef script = Ref("2:SYSTEM/RUN.SCR");
    struct Case {
        const char* what;
        Bytes field;
        Bytes name;
    } cases[] = {
        {"40 non-zero bytes", Repeat('n', 40), Repeat('n', 31) + Bytes{0}},
        {"5 characters", Text("Hello", 32), Text("Hello", 32)},
    };
    Connect();
    for (const auto& c : cases) {
        // The reply carries a 4-byte word and then a 40-byte field, 44 in all, which with the
        // 12-byte header makes the 56-byte read checked below. The output is 32 bytes, so 40
        // characters are cut to 31 plus a terminator. The canary fill shows that the tail after a
        // short name is zeroed too.
        SCOPED_TRACE(c.what);
        Bytes payload = Words({0}) + c.field;
        payload.resize(44, 0);
        Device().Push(Reply(182, 0, payload));
        auto name = Canary<std::array<BYTE, 32>>();
        ASSERT_EQ(0, control.GetScriptName(Arg(script), reinterpret_cast<LONG*>(name.data())));
        EXPECT_EQ(c.name, Bytes(name.begin(), name.end()));
    }
    EXPECT_EQ(Header(28, 182) + Words({1}) + Text("RUN.SCR", 16), Writes().at(0));
    EXPECT_EQ(56u, Device().EventsOf(Kind::Read).at(0).size);

    struct Failure {
        const char* what;
        ScriptedReply reply;
        LONG status;
    } failures[] = {
        {"camera result", Reply(182, 3), -101003},
        {"name cut short", Reply(182, 0, Words({0}) + Repeat('n', 31)), -100016},
    };
    for (auto& f : failures) {
        SCOPED_TRACE(f.what);
        Device().Push(f.reply);
        auto name = Canary<std::array<BYTE, 32>>();
        EXPECT_EQ(f.status,
                  control.GetScriptName(Arg(script), reinterpret_cast<LONG*>(name.data())));
        // On failure the caller's buffer keeps its earlier contents; it is not cleared.
        EXPECT_TRUE(IsCanary(name.data(), name.size()));
    }
}

}  // namespace
