/*
 * Exercises the USB transport against a scripted device and a scripted clock. Transact opens the
 * device, writes the command, reads the reply, closes again, and repeats the exchange while the
 * reply says busy. Tests queue replies first, then read the recorded events to see what was sent,
 * in what order and when. A return of 0 means that the exchange worked; the camera's own verdict
 * stays in the result word of the reply buffer. Some tests call the lower steps directly and then
 * have to open and close the device themselves.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ScriptedDevice.h"
#include "protocol/ByteOrder.h"
#include "protocol/CommandHeader.h"
#include "protocol/StatusCodes.h"
#include "transport/UsbTransport.h"

using namespace tesselo::testing;
using Kind = DeviceEvent::Kind;

namespace {

class TransportTest : public ::testing::Test {
  protected:
    // Declared before the transport, so it is constructed first and destroyed last.
    DeviceFixture fx;
    UsbTransport transport;

    // The filler 0xEE remains after the header and in the two spare bytes. Transact may send those
    // two, so a buffer of exactly `total` bytes would be read past its end.
    Bytes Command(size_t total, WORD command) {
        Bytes bytes(total + 2, 0xEE);  // the 2 spare bytes every command buffer has
        BuildCommandHeader(bytes.data(), static_cast<DWORD>(total), command);
        return bytes;
    }
    // The command word is 0 here because the bytes already hold a header with the real one.
    // Transact uses its first argument when it gets no command bytes.
    LONG Transact(const Bytes& command, size_t total, DWORD capacity) {
        return transport.Transact(0, command.data(), static_cast<DWORD>(total),
                                  transport.replyBuffer, capacity);
    }
    // The result word is the last two bytes of the 12-byte header.
    WORD ResultWord() const { return tesselo::protocol::ReadBE16(transport.replyBuffer, 10); }
    // The gaps between successive writes show how long the transport waited before each retry.
    std::vector<DWORD> WriteTimes() const {
        std::vector<DWORD> times;
        for (const auto& e : fx.device->EventsOf(Kind::Write)) {
            times.push_back(e.time);
        }
        return times;
    }
};

TEST_F(TransportTest, SixtyFourByteRuleSendsTwoSpareBytesAndKeepsTheLengthField) {
    // Totals of 64 and 128 grow by two bytes, so that the transfer does not end on a full 64-byte
    // packet. 66, 12 and 127 are sent as they are.
    struct Case {
        size_t total;
        size_t sent;
    } cases[] = {{12, 12}, {64, 66}, {66, 66}, {128, 130}, {127, 127}};
    for (const auto& c : cases) {
        fx.device->ClearEvents();
        fx.device->Push(Reply(7, 0));
        Bytes command = Command(c.total, 7);
        ASSERT_EQ(0, Transact(command, c.total, 12));
        auto writes = fx.device->Writes();
        ASSERT_EQ(1u, writes.size());
        EXPECT_EQ(c.sent, writes[0].size()) << c.total;
        // The length field still describes the command without the spare bytes: 60 for a total of
        // 64, although 66 bytes are sent.
        EXPECT_EQ(c.total - 4, tesselo::protocol::ReadBE32(writes[0].data(), 0));
    }
}

TEST_F(TransportTest, HeaderOnlyCommandIsBuiltByTheExchange) {
    fx.device->Push(Reply(0x1234, 0));
    // With no command bytes the stated length is ignored: 999 has no effect, and a 12-byte header
    // with length field 8 goes out.
    ASSERT_EQ(0, transport.Transact(0x1234, nullptr, 999, transport.replyBuffer, 12));
    Bytes expected = {0, 0, 0, 8, 1, 0, 0, 0, 0x12, 0x34, 0, 0};
    EXPECT_EQ(expected, fx.device->Writes().at(0));
}

TEST_F(TransportTest, BusyRepliesAreRetriedAfterThreeHundredMilliseconds) {
    // Two busy replies and one good one give three writes, hence two gaps to measure.
    fx.device->Push(Reply(3, 12));
    fx.device->Push(Reply(3, 12));
    fx.device->Push(Reply(3, 0, Words({7})));
    ASSERT_EQ(0, transport.Transact(3, nullptr, 0, transport.replyBuffer, 16));
    EXPECT_EQ(0, ResultWord());
    auto times = WriteTimes();
    ASSERT_EQ(3u, times.size());
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], 300u);
        EXPECT_LT(times[i] - times[i - 1], 310u);
    }
}

TEST_F(TransportTest, FourBusyRepliesEndWithTheBusyWordAfterFourWaits) {
    // The fifth reply is there to stay unused: one still pending afterwards proves that the
    // transport gave up after four attempts.
    for (int i = 0; i < 5; ++i) {
        fx.device->Push(Reply(3, 12));
    }
    DWORD before = fx.clock.Now();
    // Running out of retries is not a link failure. The call returns 0, and a caller must look at
    // the result word to find the 12.
    ASSERT_EQ(0, transport.Transact(3, nullptr, 0, transport.replyBuffer, 12));
    EXPECT_EQ(12, ResultWord());
    EXPECT_EQ(4u, fx.device->Count(Kind::Write));
    EXPECT_EQ(1u, fx.device->Pending());
    // Four waits of 300 ms make 1200; waiting only between the attempts would give 900.
    EXPECT_GE(fx.clock.Now() - before, 1200u) << "a wait follows the fourth busy reply too";
    EXPECT_LT(fx.clock.Now() - before, 1250u);
}

TEST_F(TransportTest, FailedExchangeIsNeitherRetriedNorWaitedFor) {
    ScriptedReply failing = Reply(3, 12);
    failing.failWrite = true;
    fx.device->Push(failing);
    // A retry would meet this good reply and succeed, so -100001 with a single write shows that
    // none was made.
    fx.device->Push(Reply(3, 0));
    DWORD before = fx.clock.Now();
    EXPECT_EQ(-100001, transport.Transact(3, nullptr, 0, transport.replyBuffer, 12));
    EXPECT_EQ(1u, fx.device->Count(Kind::Write));
    EXPECT_EQ(0u, fx.device->Count(Kind::Read)) << "a failed write is not followed by a read";
    EXPECT_LT(fx.clock.Now() - before, 5u);
}

TEST_F(TransportTest, DriverMisbehaviourIsALinkFailure) {
    // Capacity 0 makes the transport ask the driver for the reply size, which brings the announced
    // sizes into play. 11 bytes are one short of a header, and 65541 is one more than the reply
    // buffer holds. Each case must end with the handle closed and cleared and with no second
    // write.
    struct Case {
        const char* what;
        ScriptedReply reply;
    } cases[] = {
        {"zero bytes delivered",
         [] {
             auto r = Reply(3, 0);
             r.deliver = 0;
             return r;
         }()},
        {"shorter than the header",
         [] {
             auto r = Reply(3, 0);
             r.deliver = 11;
             return r;
         }()},
        {"read fails",
         [] {
             auto r = Reply(3, 0);
             r.failRead = true;
             return r;
         }()},
        {"announced size 0",
         [] {
             auto r = Reply(3, 0);
             r.announcedSize = 0;
             return r;
         }()},
        {"announced beyond the buffer",
         [] {
             auto r = Reply(3, 0);
             r.announcedSize = 65541;
             return r;
         }()},
    };
    for (auto& c : cases) {
        fx.device->ClearEvents();
        fx.device->Push(c.reply);
        EXPECT_EQ(-100001, transport.Transact(3, nullptr, 0, transport.replyBuffer, 0)) << c.what;
        EXPECT_EQ(nullptr, transport.deviceHandle) << c.what;
        EXPECT_FALSE(fx.device->IsOpen()) << c.what;
        EXPECT_EQ(1u, fx.device->Count(Kind::Write)) << c.what;
    }
}

TEST_F(TransportTest, ZeroCapacityPollsUntilReadyAndReadsTheAnnouncedSize) {
    // 0x114 is 276, so the data is 264 bytes and the 12 of the header complete it.
    ScriptedReply reply = Reply(1, 0, Repeat(0x55, 0x114 - 12));
    reply.notReadyPolls = 3;
    fx.device->Push(reply);
    ASSERT_EQ(0, transport.Transact(1, nullptr, 0, transport.replyBuffer, 0));
    // Three polls find the reply not ready and the fourth gets its size, after which a single read
    // of that size follows.
    EXPECT_EQ(4u, fx.device->Count(Kind::Control));
    auto controls = fx.device->EventsOf(Kind::Control);
    EXPECT_EQ((Bytes{1, 0, 0, 0, 0, 0}), controls[0].bytes);
    EXPECT_EQ(8u, controls[0].size);
    auto reads = fx.device->EventsOf(Kind::Read);
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ(276u, reads[0].size);
    EXPECT_EQ(276u, transport.replyLength);
}

TEST_F(TransportTest, StatedCapacityReadsWithoutAControlRequest) {
    // Starts at a value the reply cannot have, so a count that was never stored is noticed.
    DWORD received = 99;
    // Send and Receive work on a handle that is already open. Transact would open one itself, so
    // here the test sets it and closes it at the end.
    HANDLE handle = OpenDevice();
    transport.deviceHandle = handle;
    fx.device->Push(Reply(3, 0, Words({1, 2, 3})));
    // A write first, as Exchange does, so the device has a reply waiting.
    Bytes command = Command(12, 3);
    ASSERT_EQ(0, transport.Send(command.data(), 12, 0));
    // Capacity 24 covers the 12-byte header and three words, and because it is stated the driver
    // is not asked for the size.
    EXPECT_EQ(0, transport.Receive(transport.replyBuffer, 24, &received));
    EXPECT_EQ(24u, received);
    EXPECT_EQ(0u, fx.device->Count(Kind::Control));
    EXPECT_EQ(24u, fx.device->EventsOf(Kind::Read).at(0).size);
    CloseDevice(handle);
}

TEST_F(TransportTest, ReplyThatNeverBecomesReadyTimesOutAfterFiveSeconds) {
    // A failing control request is treated like a reply that is not ready: polling goes on until
    // the five seconds are over, and both cases end in -100038 without a read.
    struct Case {
        bool neverReady, failControl;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        fx.device->ClearEvents();
        ScriptedReply reply = Reply(3, 0);
        reply.neverReady = c.neverReady;
        reply.failControl = c.failControl;
        fx.device->Push(reply);
        HANDLE handle = OpenDevice();
        DWORD received = 7;
        const BYTE command[12] = {0, 0, 0, 8, 1, 0, 0, 0, 0, 3, 0, 0};
        ASSERT_EQ(0, WriteCommand(handle, command, 12));
        DWORD before = fx.clock.Now();
        EXPECT_EQ(-100038, ReadReply(handle, transport.replyBuffer, 0, &received));
        EXPECT_GE(fx.clock.Now() - before, 5000u);
        EXPECT_LT(fx.clock.Now() - before, 5010u);
        EXPECT_EQ(0u, fx.device->Count(Kind::Read));
        CloseDevice(handle);
    }
    // Through an exchange the time-out is a link failure.
    ScriptedReply reply = Reply(3, 0);
    reply.neverReady = true;
    fx.device->Push(reply);
    EXPECT_EQ(-100001, transport.Transact(3, nullptr, 0, transport.replyBuffer, 0));
}

TEST_F(TransportTest, DeviceIsOpenOnlyDuringOneExchange) {
    fx.device->Push(Reply(3, 0));
    ASSERT_EQ(0, transport.Transact(3, nullptr, 0, transport.replyBuffer, 12));
    const auto& events = fx.device->Events();
    ASSERT_GE(events.size(), 3u);
    // Open comes first and Close last, with the whole exchange between them, so no handle is kept
    // from one exchange to the next.
    EXPECT_EQ(Kind::Open, events.front().kind);
    EXPECT_EQ(Kind::Close, events.back().kind);
    EXPECT_EQ(nullptr, transport.deviceHandle);
    EXPECT_EQ(0u, tesselo::platform::OpenDeviceHandles());
}

TEST_F(TransportTest, OpenRefusedFailsTheExchangeAndLeavesNoHandle) {
    fx.device->RefuseOpen(true);
    EXPECT_EQ(-100001, transport.Transact(3, nullptr, 0, transport.replyBuffer, 12));
    EXPECT_EQ(nullptr, transport.deviceHandle);
    EXPECT_EQ(0u, fx.device->Count(Kind::Write));
}

TEST_F(TransportTest, ProbeOpensAndClosesAndIgnoresPortAndSpeed) {
    // Ports and speeds far apart give the same result, and the probe sends no command.
    for (WORD port : {0, 1, 6, 0xFFFF}) {
        EXPECT_EQ(0, transport.Probe(port, port * 100));
        EXPECT_EQ(nullptr, transport.deviceHandle);
    }
    EXPECT_EQ(4u, fx.device->Count(Kind::Open));
    EXPECT_EQ(4u, fx.device->Count(Kind::Close));
    EXPECT_EQ(0u, fx.device->Count(Kind::Write));
    // With the device uninstalled the same probe reports a link failure, so the successes above
    // did depend on opening it.
    fx.Uninstall();
    EXPECT_EQ(-100001, transport.Probe(1, 0));
    EXPECT_EQ(nullptr, transport.deviceHandle);
}

TEST_F(TransportTest, DelaySpinsUntilTheTimeHasPassed) {
    DWORD before = fx.clock.Now();
    transport.Delay(200);
    EXPECT_GE(fx.clock.Now() - before, 200u);
    EXPECT_LE(fx.clock.Now() - before, 202u);
}

TEST_F(TransportTest, DelayCopesWithTheTimerWrappingAround) {
    // The timer is 16 ticks from wrapping, so a delay of 40 ends at 24. A comparison with the
    // absolute end time would be satisfied at once, since 0xFFFFFFF0 is already above 24; the
    // elapsed time has to be an unsigned difference.
    fx.clock.Set(0xFFFFFFF0u);
    transport.Delay(40);
    EXPECT_GE(fx.clock.Now(), 40u - 16u);
    EXPECT_LT(fx.clock.Now(), 40u);
}

TEST_F(TransportTest, ConstructionAndSlots) {
    EXPECT_TRUE(transport.IsAvailable());
    EXPECT_EQ(nullptr, transport.deviceHandle);
    // This size is the bound for announced replies: 65541 is refused in the driver test above.
    EXPECT_EQ(65540u, sizeof(transport.replyBuffer));
}

}  // namespace
