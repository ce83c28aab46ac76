/*
 * Checks the call that passes a host's ready-made command to the camera and copies the raw reply
 * back. HostCommand supplies the outgoing bytes, and Send runs the call with fresh in/out values
 * that the fixture keeps, so a test can inspect them afterwards. On success the receive size
 * becomes the number of bytes copied; on failure both it and the canary-filled buffer must stay as
 * they were. Replies are queued before the call that consumes them.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ControlFixture.h"
#include "protocol/ByteOrder.h"

using namespace tesselo::testing;
using Kind = DeviceEvent::Kind;

namespace {

// A command of `size` bytes in a block of exactly that size, so that a byte read beyond it
// is caught by the sanitizer.
struct HostCommand {
    // The length must be at least 4, since the first four bytes are overwritten with the
    // big-endian length field, the size less those four. The rest count up from 0x40 by position,
    // so a shifted or dropped byte shows up in a comparison; up to 192 bytes no value repeats.
    explicit HostCommand(size_t length) : bytes(new BYTE[length]), size(length) {
        for (size_t i = 0; i < length; ++i) {
            bytes[i] = static_cast<BYTE>(0x40 + i);
        }
        tesselo::protocol::WriteBE32(bytes.get(), 0, static_cast<DWORD>(length - 4));
    }
    // The control takes the command as LONG*, but the sizes passed with it count bytes.
    LONG* Arg() { return reinterpret_cast<LONG*>(bytes.get()); }
    Bytes AsBytes() const { return Bytes(bytes.get(), bytes.get() + size); }
    std::unique_ptr<BYTE[]> bytes;
    size_t size;
};

class SystemPassThroughTest : public ControlFixture {
  protected:
    // Sends `command` with the given send size and receive capacity.
    LONG Send(HostCommand& command, LONG sendSize, LONG capacity) {
        sendSizeLong = sendSize;
        receiveSize = capacity;
        // Refilling before each call keeps bytes of an earlier reply from passing as the present
        // one.
        received = Canary<std::array<BYTE, 128>>();
        return control.SendReceiveCameraDirect(&sendSizeLong, command.Arg(), &receiveSize,
                                               reinterpret_cast<LONG*>(received.data()));
    }
    Bytes Received(size_t count) const { return Bytes(received.begin(), received.begin() + count); }

    LONG sendSizeLong = 0;
    LONG receiveSize = 0;
    std::array<BYTE, 128> received{};
};

TEST_F(SystemPassThroughTest, ReplyIsCopiedUpToTheReceiveCapacity) {
    const Bytes reply = ReplyBytes(0x77, 0, Words({1, 2}));
    // The reply has 20 bytes, a 12-byte header and two words. Capacity 100 yields 20, capacity 16
    // cuts the second word off, 20 fits exactly, and 0 copies nothing yet still succeeds.
    struct Case {
        LONG capacity;
        LONG size;
    } cases[] = {{100, 20}, {16, 16}, {20, 20}, {0, 0}};
    HostCommand command(12);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        Device().Push(reply);
        ASSERT_EQ(0, Send(command, 12, c.capacity));
        EXPECT_EQ(c.size, receiveSize);
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + c.size), Received(c.size));
        EXPECT_TRUE(IsCanary(received.data() + c.size, received.size() - c.size));
        EXPECT_EQ(12, sendSizeLong);
    }
    EXPECT_EQ(command.AsBytes(), Writes().at(0));
}

TEST_F(SystemPassThroughTest, OnlyTheLowSixteenBitsOfTheSendSizeCount) {
    // 0x00010014 has 0x0014 in its low half, so 20 bytes are sent. 64 and 128 are multiples of 64
    // and go out with two more bytes, while 65 goes out unchanged.
    struct Case {
        size_t bufferSize;
        LONG sendSize;
        size_t sent;
    } cases[] = {{65, 65, 65}, {20, 0x00010014, 20}, {64, 64, 66}, {128, 128, 130}};
    Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sendSize);
        Device().ClearEvents();
        HostCommand command(c.bufferSize);
        Device().Push(ReplyBytes(1, 0));
        ASSERT_EQ(0, Send(command, c.sendSize, 100));
        EXPECT_EQ(c.sendSize, sendSizeLong) << "the send size long is never changed";
        const Bytes sent = Writes().at(0);
        ASSERT_EQ(c.sent, sent.size());
        // The host's bytes exactly, and zeros of the control's own for the packet rule.
        Bytes expected = command.AsBytes();
        expected.resize(c.sent, 0);
        EXPECT_EQ(expected, sent);
    }
}

TEST_F(SystemPassThroughTest, BusyRepliesAreRetriedWithTheSameBytes) {
    HostCommand command(16);
    // Result word 12 means busy. The control sends the command again, and the host sees just the
    // reply that follows.
    Device().Push(Reply(5, 12));
    Device().Push(Reply(5, 0, Words({9})));
    ASSERT_EQ(0, Send(command, 16, 100));
    auto writes = Writes();
    ASSERT_EQ(2u, writes.size());
    EXPECT_EQ(writes[0], writes[1]);
    EXPECT_EQ(16, receiveSize);

    // Four busy replies use up the attempts. The call then fails with -101000 - 12, and the busy
    // reply itself is not copied.
    for (int i = 0; i < 4; ++i) {
        Device().Push(Reply(5, 12));
    }
    EXPECT_EQ(-101012, Send(command, 16, 100));
    EXPECT_EQ(100, receiveSize);
    EXPECT_TRUE(IsCanary(received.data(), received.size()));
}

TEST_F(SystemPassThroughTest, RefusedRepliesAreNotHandedOver) {
    HostCommand command(12);
    // The reply carries a data word besides its result 3, and even so none of it reaches the host.
    Device().Push(Reply(5, 3, Words({9})));
    EXPECT_EQ(-101003, Send(command, 12, 100));
    EXPECT_EQ(100, receiveSize);
    EXPECT_TRUE(IsCanary(received.data(), received.size()));

    ScriptedReply failing = Reply(5, 0);
    failing.failRead = true;
    Device().Push(failing);
    EXPECT_EQ(-100001, Send(command, 12, 100));
    // A failed read closes the connection, unlike a refusal by the camera, which is a complete
    // exchange.
    EXPECT_FALSE(IsConnected());
    EXPECT_EQ(100, receiveSize);
}

TEST_F(SystemPassThroughTest, ReplyLongerThanWhatArrivedIsCutToWhatArrived) {
    HostCommand command(12);
    Bytes reply = ReplyBytes(5, 0, Words({1, 2}));
    // The length field now claims 1004 bytes in total while 20 arrive. The number received decides
    // the copy, and the false length field is handed over unaltered.
    tesselo::protocol::WriteBE32(reply.data(), 0, 1000);
    Device().Push(reply);
    ASSERT_EQ(0, Send(command, 12, 100));
    EXPECT_EQ(20, receiveSize);
    EXPECT_EQ(reply, Received(20));
}

TEST_F(SystemPassThroughTest, ArgumentsAreRefusedBeforeConnecting) {
    HostCommand command(12);
    // 11 is one byte short of a header, and 0x0001000B is also 11 once cut to its low 16 bits.
    // 0x8000 and 0xFFFF are too long, not negative sizes to be let through. The last case has a
    // valid command but a negative capacity.
    struct Case {
        LONG sendSize;
        LONG capacity;
    } cases[] = {{11, 100}, {0, 100}, {0x8000, 100}, {0xFFFF, 100}, {0x0001000B, 100}, {12, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sendSize);
        EXPECT_EQ(-100008, Send(command, c.sendSize, c.capacity));
        EXPECT_EQ(c.capacity, receiveSize);
    }
    LONG size = 12;
    LONG capacity = 10;
    LONG buffer[4] = {};
    EXPECT_EQ(-100008, control.SendReceiveCameraDirect(nullptr, command.Arg(), &capacity, buffer));
    EXPECT_EQ(-100008, control.SendReceiveCameraDirect(&size, nullptr, &capacity, buffer));
    EXPECT_EQ(-100008, control.SendReceiveCameraDirect(&size, command.Arg(), nullptr, buffer));
    EXPECT_EQ(-100008, control.SendReceiveCameraDirect(&size, command.Arg(), &capacity, nullptr));
    // The null pointers and the bad sizes above were both refused without opening the device.
    EXPECT_EQ(0u, Count(Kind::Open));
}

}  // namespace
