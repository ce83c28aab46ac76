/*
 * Drives the control's host-memory read (command 128) and write (command 129) against a scripted
 * device. Each test queues a reply first, because the call consumes it, then checks the status,
 * the bytes sent, the in/out size and the caller's buffer. Canary-filled buffers show where the
 * control stopped writing, and a failed call must leave the size as the caller set it. The fixture
 * also compares the number of live task memory blocks before and after each test.
 */
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "protocol/ByteOrder.h"

using namespace tesselo::testing;
using Kind = DeviceEvent::Kind;
using tesselo::platform::Allocation;
using tesselo::platform::LiveTaskMemBlocks;
using tesselo::platform::SetAllocationFailure;

namespace {

// The length field leaves out its own four bytes. A read sends this 12-byte header and two words,
// 20 bytes in total, so its length is 16; a write of 5 bytes makes 25 and carries 21.
Bytes Header(DWORD length, BYTE command) {
    return Words({length}) + Bytes{1, 0, 0, 0, 0, command, 0, 0};
}
// A reply of command 128 or 129: the unread word, the count, then the bytes.
ScriptedReply MemoryReply(WORD command, DWORD count, const Bytes& bytes = {}) {
    // The count is taken as given and not from bytes.size(), so a test can announce more bytes
    // than it supplies.
    return Reply(command, 0, Words({0, count}) + bytes);
}

class SystemHostMemoryTest : public ControlFixture {
  protected:
    // The baseline is taken after the fixture's members are constructed and compared before they
    // are destroyed, so blocks they hold throughout do not count as leaks.
    void SetUp() override { blocksBefore = LiveTaskMemBlocks(); }
    void TearDown() override { EXPECT_EQ(blocksBefore, LiveTaskMemBlocks()) << "no leak"; }
    size_t blocksBefore = 0;
};

TEST_F(SystemHostMemoryTest, ReadFillsOnlyWhatTheCameraReturned) {
    Device().Push(MemoryReply(128, 4, Bytes{1, 2, 3, 4}));
    // The buffer is twice the size of the reply's data, so the second half must still hold the
    // canary.
    auto buffer = Canary<std::array<BYTE, 8>>();
    LONG size = 8;
    ASSERT_EQ(0, control.ReadHostPRAM(16, &size, reinterpret_cast<LONG*>(buffer.data())));
    EXPECT_EQ((std::vector<Bytes>{Header(16, 128) + Words({16, 8})}), Writes());
    EXPECT_GE(Count(Kind::Control), 1u) << "the reply size is learned from the driver";
    EXPECT_EQ(4, size);
    EXPECT_EQ((Bytes{1, 2, 3, 4}), Bytes(buffer.begin(), buffer.begin() + 4));
    EXPECT_TRUE(IsCanary(buffer.data() + 4, 4));
}

TEST_F(SystemHostMemoryTest, ReadRepliesThatCannotBeTrustedWriteNothing) {
    // The first reply does deliver its 9 bytes, but 8 were asked for. The second announces 6 and
    // brings 5. The third ends after the unread word. The last is well formed but has result word
    // 2, which is reported as -101000 - 2.
    struct Case {
        const char* what;
        ScriptedReply reply;
        LONG status;
    } cases[] = {
        {"more than asked for", MemoryReply(128, 9, Repeat(7, 9)), -100016},
        {"more than arrived", MemoryReply(128, 6, Repeat(7, 5)), -100016},
        {"no count", Reply(128, 0, Words({0})), -100016},
        {"camera result", Reply(128, 2), -101002},
    };
    Connect();
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Device().Push(c.reply);
        auto buffer = Canary<std::array<BYTE, 8>>();
        LONG size = 8;
        EXPECT_EQ(c.status, control.ReadHostPRAM(0, &size, reinterpret_cast<LONG*>(buffer.data())));
        // A changed size would tell the caller that bytes had been delivered.
        EXPECT_EQ(8, size);
        EXPECT_TRUE(IsCanary(buffer.data(), buffer.size()));
    }
}

TEST_F(SystemHostMemoryTest, ArgumentsAreRefusedBeforeConnecting) {
    LONG data[4] = {};
    LONG size = 4;
    LONG negative = -1;
    // With the 20 bytes of header, offset and size this makes 32768, one more than the largest
    // command sent in the limit test below.
    LONG tooLong = 32748;
    EXPECT_EQ(-100008, control.ReadHostPRAM(0, nullptr, data));
    EXPECT_EQ(-100008, control.ReadHostPRAM(0, &size, nullptr));
    EXPECT_EQ(-100008, control.ReadHostPRAM(0, &negative, data));
    EXPECT_EQ(-100008, control.WriteHostPRAM(0, nullptr, data));
    EXPECT_EQ(-100008, control.WriteHostPRAM(0, &size, nullptr));
    EXPECT_EQ(-100008, control.WriteHostPRAM(0, &negative, data));
    EXPECT_EQ(-100008, control.WriteHostPRAM(0, &tooLong, data));
    EXPECT_EQ(-1, negative);
    EXPECT_EQ(32748, tooLong);
    // No Open event means that the arguments were checked before the device was touched.
    EXPECT_EQ(0u, Count(Kind::Open));
}

TEST_F(SystemHostMemoryTest, WriteSendsTheHostsBytesAfterOffsetAndSize) {
    Connect();
    Bytes data = {0x11, 0x22, 0x33, 0x44, 0x55};
    Device().Push(MemoryReply(129, 5));
    LONG size = 5;
    ASSERT_EQ(0, control.WriteHostPRAM(0x100, &size, reinterpret_cast<LONG*>(data.data())));
    EXPECT_EQ(Header(21, 129) + Words({0x100, 5}) + data, Writes().at(0));
    // A write's reply has a fixed size: 12 bytes of header, the unread word and the count.
    EXPECT_EQ(20u, Device().EventsOf(Kind::Read).at(0).size);
    EXPECT_EQ(5, size);

    // Size 0 is a valid write: the command still goes out with offset and size and no data, 20
    // bytes with length 16.
    Device().Push(MemoryReply(129, 0));
    size = 0;
    ASSERT_EQ(0, control.WriteHostPRAM(4, &size, reinterpret_cast<LONG*>(data.data())));
    EXPECT_EQ(Header(16, 129) + Words({4, 0}), Writes().at(1));
}

TEST_F(SystemHostMemoryTest, WriteSizesAtTheLimitAndOnAPacketBoundary) {
    Connect();
    // 32747 + 20 gives 32767, sent as it is. 44 + 20 gives 64, a multiple of 64, so two spare
    // bytes follow and 66 are sent.
    struct Case {
        LONG size;
        size_t sent;
    } cases[] = {{32747, 32767}, {44, 66}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Device().ClearEvents();
        Bytes data = Repeat(0xAB, static_cast<size_t>(c.size));
        Device().Push(MemoryReply(129, static_cast<DWORD>(c.size)));
        LONG size = c.size;
        ASSERT_EQ(0, control.WriteHostPRAM(0, &size, reinterpret_cast<LONG*>(data.data())));
        const Bytes sent = Writes().at(0);
        ASSERT_EQ(c.sent, sent.size());
        // The spare bytes are not counted in the length field: for 44 bytes of data it is 60,
        // although 66 bytes are sent.
        EXPECT_EQ(static_cast<DWORD>(c.size) + 16, tesselo::protocol::ReadBE32(sent.data(), 0));
        EXPECT_EQ(Repeat(0xAB, static_cast<size_t>(c.size)),
                  Bytes(sent.begin() + 20, sent.begin() + 20 + c.size));
    }
}

TEST_F(SystemHostMemoryTest, WriteFailures) {
    Connect();
    LONG data = 0x01020304;
    LONG size = 4;
    Device().Push(Reply(129, 2));
    EXPECT_EQ(-101002, control.WriteHostPRAM(0, &size, &data));
    EXPECT_EQ(4, size);
    Device().Push(Reply(129, 0));
    EXPECT_EQ(-100016, control.WriteHostPRAM(0, &size, &data)) << "no count in the reply";
    EXPECT_EQ(4, size);

    Device().ClearEvents();
    // Failing just the task memory shows that the command's block is obtained before the exchange:
    // the status is -100009 and nothing is written.
    SetAllocationFailure([](Allocation kind, size_t) { return kind == Allocation::TaskMemory; });
    EXPECT_EQ(-100009, control.WriteHostPRAM(0, &size, &data));
    EXPECT_EQ(0u, Count(Kind::Write));
    // Without this reset the next call would end at -100009 and never reach the scripted write
    // failure.
    SetAllocationFailure({});

    ScriptedReply failing = Reply(129, 0);
    failing.failWrite = true;
    Device().Push(failing);
    EXPECT_EQ(-100001, control.WriteHostPRAM(0, &size, &data));
    // A failed transfer drops the connection.
    EXPECT_FALSE(IsConnected());
    EXPECT_EQ(4, size);
}

}  // namespace
