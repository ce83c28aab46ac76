/*
 * Runs the capture and S1 mode members of the control against a scripted camera and checks the
 * exact packets sent, the status returned and whether the link survives. A test queues replies on
 * the device first, then calls the control, then reads the recorded events back, so replies must
 * be queued in the order the control will write. A camera result n comes back as -101000 - n, and
 * failures found by the control itself as -1000xx. The fixture also requires every test to leave
 * as many task memory blocks as it found.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "ControlFixture.h"
#include "FeatureTestSupport.h"

using namespace tesselo::testing;
using Kind = DeviceEvent::Kind;
using tesselo::platform::LiveTaskMemBlocks;

namespace {

// The 12-byte packet header. The length counts what follows its own four bytes, so a bare header
// says 8 and each added word adds 4: Header(12, 48) goes with one word. It is a single byte here,
// which limits the helper to short packets.
Bytes Header(BYTE length, BYTE command) {
    return Bytes{0, 0, 0, length, 1, 0, 0, 0, 0, command, 0, 0};
}
// Puts the number itself in the pointer argument. The result must not be dereferenced.
LONG* Packed(std::uint32_t value) {
    return reinterpret_cast<LONG*>(std::uintptr_t{value});
}
// The camera's answer to a feature read: a zero word, then the feature with kind 1 and its value.
Bytes ValueReply(DWORD code, DWORD value) {
    return ReplyBytes(17, 0, Words({0}) + Tagged(code, 1, Words({value})));
}

class FeaturesCaptureTest : public ControlFixture {
  protected:
    void SetUp() override { blocksBefore = LiveTaskMemBlocks(); }
    void TearDown() override { EXPECT_EQ(blocksBefore, LiveTaskMemBlocks()) << "no leak"; }
    size_t blocksBefore = 0;
};

TEST_F(FeaturesCaptureTest, CaptureRequestsByType) {
    // Only 'tlap' with a parameter changes its request: 0x05030064 gives 5 from the top byte, 100
    // from the low 16 bits and 3 from the byte between. Null gives 1, 10, 1 for 'timr', and 'thum'
    // sends the same words whatever number comes with it.
    struct Case {
        const char* type;
        LONG* parameter;
        Bytes request;
    } cases[] = {
        {"stil", nullptr, Header(12, 48) + Words({0})},
        {"thum", Packed(0x12345678), Header(16, 48) + Words({1, 1})},
        {"timr", nullptr, Header(28, 48) + Words({3, Code("tlap"), 1, 10, 1})},
        {"tlap", Packed(0x05030064), Header(28, 48) + Words({3, Code("tlap"), 5, 100, 3})},
        {"tlap", Packed(0xFFFFFFFF), Header(28, 48) + Words({3, Code("tlap"), 255, 65535, 255})},
    };
    Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Device().ClearEvents();
        Device().Push(Reply(48, 0));
        EXPECT_EQ(0, control.StartCapture(static_cast<LONG>(Code(c.type)), c.parameter));
        ASSERT_EQ(1u, Writes().size());
        EXPECT_EQ(c.request, Writes()[0]);
        // The reply has no payload, so the control asks for the 12 header bytes alone.
        EXPECT_EQ(12u, Device().EventsOf(Kind::Read).at(0).size);
    }
    Device().Push(Reply(48, 21));
    EXPECT_EQ(-101021, control.StartCapture(static_cast<LONG>(Code("stil")), nullptr));
}

TEST_F(FeaturesCaptureTest, CameraTimeLapseReadsItsThreeFeaturesAndSendsZeroForARefusedOne) {
    Connect();
    Device().Push(Reply(17, 5));  // 'tsiz' refused
    Device().Push(ValueReply(Code("tcnt"), 4));
    Device().Push(ValueReply(Code("tldy"), 30));
    Device().Push(Reply(48, 0));
    // The upper-case 'TLAP' is a type of its own: it takes its numbers from the camera, where
    // 'tlap' takes them from the parameter.
    EXPECT_EQ(0, control.StartCapture(static_cast<LONG>(Code("TLAP")), nullptr));
    auto writes = Writes();
    ASSERT_EQ(4u, writes.size());
    EXPECT_EQ(Header(12, 17) + Words({Code("tsiz")}), writes[0]);
    EXPECT_EQ(Header(12, 17) + Words({Code("tcnt")}), writes[1]);
    EXPECT_EQ(Header(12, 17) + Words({Code("tldy")}), writes[2]);
    // The order sent differs from the order read: 'tcnt', 'tldy', then 'tsiz', whose refusal
    // became the final 0.
    EXPECT_EQ(Header(28, 48) + Words({3, Code("tlap"), 4, 30, 0}), writes[3]);
}

TEST_F(FeaturesCaptureTest, CameraTimeLapseReconnectsOnceAfterAReadThatDisconnected) {
    Connect();
    Device().Push(ValueReply(Code("tsiz"), 2));
    Device().Push(ValueReply(Code("tcnt"), 4));
    ScriptedReply failing = Reply(17, 0);
    failing.failWrite = true;
    Device().Push(failing);  // 'tldy': the link fails and the control disconnects
    Device().Push(Reply(48, 0));
    EXPECT_EQ(0, control.StartCapture(static_cast<LONG>(Code("TLAP")), nullptr));
    // 'tldy' was lost with the link and is sent as 0, while the two values read before it are
    // kept.
    EXPECT_EQ(Header(28, 48) + Words({3, Code("tlap"), 4, 0, 2}), Writes().back());
    EXPECT_TRUE(IsConnected());

    // When that search finds no camera, its status ends the capture.
    Device().Push(ValueReply(Code("tsiz"), 2));
    Device().Push(ValueReply(Code("tcnt"), 4));
    // Answers the third read, once the two queued replies are used up. It fails the write, which
    // drops the link, and refuses new opens, so the search that follows finds nothing.
    Device().SetResponder([this](const Bytes&) {
        Device().RefuseOpen(true);
        ScriptedReply reply;
        reply.failWrite = true;
        return reply;
    });
    Device().ClearEvents();
    EXPECT_EQ(-100002, control.StartCapture(static_cast<LONG>(Code("TLAP")), nullptr));
    EXPECT_EQ(3u, Writes().size()) << "no capture command";
}

TEST_F(FeaturesCaptureTest, UnknownTypeConnectsThenIsRefused) {
    EXPECT_EQ(-100008, control.StartCapture(static_cast<LONG>(Code("movi")), nullptr));
    EXPECT_TRUE(IsConnected());
    EXPECT_EQ(1u, Count(Kind::Open));
    EXPECT_EQ(0u, Count(Kind::Write));
    Device().RefuseOpen(true);
    // Drops the link so that the next StartCapture has to search again, now with opens refused.
    control.Connect(FALSE);
    EXPECT_EQ(-100002, control.StartCapture(static_cast<LONG>(Code("stil")), nullptr));
}

TEST_F(FeaturesCaptureTest, StopCapture) {
    LONG parameter = 0;
    // The parameter is refused for being non-null; the value it points to, 0, makes no difference.
    EXPECT_EQ(-100008, control.StopCapture(0, &parameter));
    EXPECT_EQ(0u, Count(Kind::Open)) << "refused before connecting";
    Device().Push(Reply(49, 0));
    // The type is not checked and does not reach the camera: the packet is a bare header.
    EXPECT_EQ(0, control.StopCapture(static_cast<LONG>(Code("junk")), nullptr));
    EXPECT_EQ((std::vector<Bytes>{Header(8, 49)}), Writes());
    EXPECT_EQ(12u, Device().EventsOf(Kind::Read).at(0).size);
    ScriptedReply failing = Reply(49, 0);
    failing.failRead = true;
    Device().Push(failing);
    EXPECT_EQ(-100001, control.StopCapture(0, nullptr));
    EXPECT_FALSE(IsConnected());
}

TEST_F(FeaturesCaptureTest, S1Mode) {
    EXPECT_EQ(-100008, control.SetS1Mode(2));
    EXPECT_EQ(-100008, control.SetS1Mode(-1));
    EXPECT_EQ(-100008, control.GetS1Mode(nullptr));
    EXPECT_EQ(0u, Count(Kind::Open)) << "refused before connecting";

    Device().Push(Reply(30, 0));
    EXPECT_EQ(0, control.SetS1Mode(1));
    EXPECT_EQ(Header(12, 30) + Words({1}), Writes().back());

    Device().Push(Reply(29, 0, Words({7})));
    LONG mode = 0;
    // The camera's word is passed on without the range check SetS1Mode makes: 7 comes back as it
    // is.
    EXPECT_EQ(0, control.GetS1Mode(&mode));
    EXPECT_EQ(7, mode);
    EXPECT_EQ(Header(8, 29), Writes().back());
    // 12 header bytes plus the 4 of the mode word.
    EXPECT_EQ(16u, Device().EventsOf(Kind::Read).back().size);

    struct Case {
        const char* what;
        ScriptedReply reply;
        LONG status;
    } failures[] = {
        {"camera result", Reply(29, 2), -101002},
        {"no mode word", Reply(29, 0), -100016},
    };
    for (auto& c : failures) {
        SCOPED_TRACE(c.what);
        Device().Push(c.reply);
        // A marker value, which shows that a failed call leaves the host's variable alone.
        mode = 55;
        EXPECT_EQ(c.status, control.GetS1Mode(&mode));
        EXPECT_EQ(55, mode) << "untouched";
    }
}

}  // namespace
