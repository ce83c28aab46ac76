/*
 * Tests how SetData sends a host memory block to the device as a file, in pieces of at most 17920
 * bytes. HostData fills the block and keeps a copy of its bytes, the test connects with or without
 * a proxy, and ExpectPieces compares the device's writes with that copy. The responder from SetUp
 * notes the indicator calls made before a write, which is how progress, cancelling and erasing are
 * put in order. HostData must come before Set, which passes the block on.
 */
#include "FilesTestSupport.h"

using namespace tesselo::testing;

namespace {

constexpr WORD kSetData = 71;
constexpr WORD kEraseFile = 67;
constexpr LONG kFile = 0x66696C65;
constexpr LONG kBackstore = 0x626B7374;
constexpr LONG kJpeg = 0x4A504547;

class FilesUploadTest : public FilesFixture {
  protected:
    HostFileRef file = Ref("1:DCIM/A.JPG");
    HGLOBAL hostBlock = nullptr;
    Bytes content;
    std::vector<size_t> stepsAtWrite;
    std::vector<size_t> hidesAtWrite;

    void SetUp() override {
        // Every write is answered, and the steps shown before it are noted.
        Device().SetResponder([this](const Bytes& command) {
            stepsAtWrite.push_back(IndicatorCount(kIndicatorStepIt));
            hidesAtWrite.push_back(IndicatorCount(kIndicatorHide));
            return Reply(CommandOf(command), 0);
        });
    }
    void TearDown() override { GlobalFree(hostBlock); }

    void HostData(size_t size) {
        content = Sequence(size, 5);
        hostBlock = GlobalAlloc(GHND, size);
        std::memcpy(GlobalLock(hostBlock), content.data(), size);
        GlobalUnlock(hostBlock);
        // The host's block belongs to the test until TearDown, so the baseline is taken again with
        // it allocated. Otherwise ExpectNoLeaks would count it as a leak.
        globalBlocksAtStart = tesselo::platform::LiveGlobalBlocks();
    }
    LONG Set(LONG type, LONG size) {
        return control.SetData(type, Arg(file), 0, reinterpret_cast<LONG*>(hostBlock), size);
    }
    // The pieces as they went out: offset, length, total, and the bytes.
    void ExpectPieces(const std::vector<std::uint32_t>& offsets,
                      const std::vector<std::uint32_t>& lengths, const Bytes& sent) {
        auto writes = Writes();
        // A failed ASSERT leaves this helper, not the test; it keeps the loop from reading past
        // the end of offsets and lengths.
        ASSERT_EQ(offsets.size(), writes.size());
        for (size_t i = 0; i < writes.size(); ++i) {
            SCOPED_TRACE(i);
            // Ahead of the data go 80 bytes: a 12-byte header, the 52-byte file name and four
            // words. The last word is the size of the whole upload, the same in every piece.
            EXPECT_EQ(ReplyBytes(kSetData, 0,
                                 Name(1, "DCIM/", "A.JPG") +
                                     Words({0, offsets[i], lengths[i],
                                            static_cast<std::uint32_t>(sent.size())}) +
                                     Slice(sent, offsets[i], lengths[i])),
                      writes[i]);
        }
    }
};

TEST_F(FilesUploadTest, FortyThousandBytesGoInThreePiecesWithTheIndicator) {
    HostData(40000);
    ConnectWithProxy();
    ASSERT_EQ(0, control.SetData(kFile, Arg(file), 777, reinterpret_cast<LONG*>(hostBlock), 40000));
    // 40000 = 17920 + 17920 + 4160, and the piece shorter than 17920 ends the upload.
    ExpectPieces({0, 17920, 35840}, {17920, 17920, 4160}, content);
    EXPECT_EQ((std::vector<size_t>{18000, 18000, 4240}),
              (std::vector<size_t>{Writes()[0].size(), Writes()[1].size(), Writes()[2].size()}));
    // The counts match whole tenths of the bytes sent: 17920 of 40000 is 4.48 tenths, so 4 steps,
    // and 35840 is 8.96 tenths, so 8.
    EXPECT_EQ((std::vector<size_t>{0, 4, 8}), stepsAtWrite) << "steps shown before each piece";
    EXPECT_EQ(8u, IndicatorCount(kIndicatorStepIt)) << "none after the last piece";
    EXPECT_EQ((std::vector<int>{0, 10}), IndicatorCalls()[0].numbers);
    EXPECT_EQ("Uploading A.JPG", IndicatorCalls()[4].text) << "the name only";
    EXPECT_EQ(kIndicatorHide, IndicatorDispids().back());
    const auto* hostBytes = static_cast<const BYTE*>(GlobalLock(hostBlock));
    EXPECT_EQ(content, Bytes(hostBytes, hostBytes + 40000)) << "the host's block is left as it was";
    // GlobalUnlock returns FALSE when the lock count reaches zero. This call undoes the test's own
    // lock, so TRUE would mean SetData had left one behind.
    EXPECT_FALSE(GlobalUnlock(hostBlock)) << "and unlocked";
    ExpectNoLeaks();
}

TEST_F(FilesUploadTest, SizesThatAreMultiplesOfAPieceEndWithAnEmptyOne) {
    Connect();
    HostData(35840);
    ASSERT_EQ(0, Set(kFile, 35840));
    // 35840 is exactly two full pieces, so no short piece has marked the end yet; the empty third
    // one does.
    ExpectPieces({0, 17920, 35840}, {17920, 17920, 0}, content);
    EXPECT_EQ(80u, Writes()[2].size());
    EXPECT_EQ(0, indicator.Created()) << "no indicator without a proxy";

    Device().ClearEvents();
    ASSERT_EQ(0, Set(kFile, 0));
    ExpectPieces({0}, {0}, {});

    Device().ClearEvents();
    ASSERT_EQ(0, Set(kFile, 100)) << "fewer bytes than the block holds";
    ExpectPieces({0}, {100}, Slice(content, 0, 100));
    ExpectNoLeaks();
}

TEST_F(FilesUploadTest, CancelBeforeTheSecondPieceErasesThePartialFile) {
    HostData(40000);
    ConnectWithProxy();
    // The cancel comes during the steps that follow the first piece. All 4 are still shown before
    // the upload acts on it and sends the erase in place of the second piece.
    indicator.CancelAt(kIndicatorStepIt, 1);
    EXPECT_EQ(-100005, Set(kFile, 40000));
    auto writes = Writes();
    ASSERT_EQ(2u, writes.size());
    EXPECT_EQ(kSetData, CommandOf(writes[0]));
    EXPECT_EQ(ReplyBytes(kEraseFile, 0, Name(1, "DCIM/", "A.JPG")), Slice(writes[1], 0, 64));
    EXPECT_EQ((std::vector<size_t>{0, 4}), stepsAtWrite) << "the flag is read after the catch-up";
    EXPECT_EQ((std::vector<size_t>{0, 1}), hidesAtWrite) << "the indicator closed before the erase";
    EXPECT_EQ(kIndicatorHide, IndicatorDispids().back());
    ExpectNoLeaks();
}

TEST_F(FilesUploadTest, CancelDuringTheLastPieceIsNotSeen) {
    HostData(40000);
    ConnectWithProxy();
    // The cancel arrives as the indicator closes, with the third piece already sent, so the call
    // returns 0 and no erase follows.
    indicator.CancelAt(kIndicatorHide, 1);
    EXPECT_EQ(0, Set(kFile, 40000));
    EXPECT_EQ(3u, Writes().size());
}

TEST_F(FilesUploadTest, BackstoreSendsTheConvertedBlock) {
    HostData(1000);
    proxy.output = Sequence(20000, 11);
    proxy.takesBlock = false;
    ConnectWithProxy();
    ASSERT_EQ(0, Set(kBackstore, 5)) << "lDataSize does not count for 'bkst'";
    ASSERT_EQ(1u, proxy.conversions.size());
    EXPECT_EQ(kBackstore, proxy.conversions[0].wanted);
    EXPECT_EQ(kJpeg, proxy.conversions[0].givenFormat);
    EXPECT_EQ(hostBlock, proxy.conversions[0].data);
    EXPECT_EQ(-1, proxy.conversions[0].reserved);
    // The total is the converted block's size, 20000 = 17920 + 2080, not the host block's 1000 or
    // the 5 passed in.
    ExpectPieces({0, 17920}, {17920, 2080}, proxy.output);
    ExpectNoLeaks();  // the converted block is released

    indicator.CancelAt(kIndicatorStepIt, 1);
    EXPECT_EQ(-100005, Set(kBackstore, 0));
    ExpectNoLeaks();
}

TEST_F(FilesUploadTest, RefusalsSendNothing) {
    HostData(100);
    EXPECT_EQ(-100008, control.SetData(kFile, nullptr, 0, reinterpret_cast<LONG*>(hostBlock), 1));
    EXPECT_EQ(-100008, control.SetData(kFile, Arg(file), 0, nullptr, 1));
    EXPECT_TRUE(Device().Events().empty());
    Connect();
    auto folder = Ref("1:DCIM/");
    struct Case {
        const char* what;
        std::function<LONG()> call;
        LONG status;
    } cases[] = {
        {"folder",
         [&] {
             return control.SetData(kFile, Arg(folder), 0, reinterpret_cast<LONG*>(hostBlock), 1);
         },
         -100008},
        {"unknown type", [&] { return Set(kJpeg, 1); }, -100008},
        {"more than the block holds", [&] { return Set(kFile, 101); }, -100008},
        {"negative size", [&] { return Set(kFile, -1); }, -100008},
        {"backstore without a proxy", [&] { return Set(kBackstore, 1); }, -100008},
        {"request buffer",
         [&] {
             // Two bytes more than the largest write of 18000. Matching the exact size lets other
             // allocations through, so the request buffer is what fails.
             FailTaskAllocationOf(18002);
             return Set(kFile, 1);
         },
         -100009},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.status, c.call());
        tesselo::platform::SetAllocationFailure({});
    }
    UseProxy();
    Connect();
    proxy.status = -3;
    EXPECT_EQ(-3, Set(kBackstore, 1));
    EXPECT_TRUE(Writes().empty());
    ExpectNoLeaks();
}

TEST_F(FilesUploadTest, FailedPiecesEndTheUploadWithoutErasing) {
    HostData(40000);
    ConnectWithProxy();
    Device().Push(Reply(kSetData, 0));
    Device().Push(Reply(kSetData, 4));
    // Device status 4 comes back as -101004. The connection stays up and, unlike after a cancel,
    // no erase is sent.
    EXPECT_EQ(-101004, Set(kFile, 40000));
    EXPECT_EQ(2u, Writes().size());
    EXPECT_TRUE(IsConnected());

    Device().ClearEvents();
    Device().Push(Reply(kSetData, 0));
    ScriptedReply failure;
    failure.failRead = true;
    Device().Push(failure);
    // A reply that cannot be read drops the connection, where the refusal above kept it.
    EXPECT_EQ(-100001, Set(kFile, 40000));
    EXPECT_EQ(2u, Writes().size());
    EXPECT_FALSE(IsConnected());
    EXPECT_EQ(kIndicatorHide, indicator.Dispids().back());
    ExpectNoLeaks();
}

}  // namespace
