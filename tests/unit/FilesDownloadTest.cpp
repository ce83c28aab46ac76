/*
 * Runs GetData against scripted camera replies and checks the requests, their timing, the progress
 * indicator and the global block handed to the host. Files, audio and backstore data arrive in
 * pieces, and each request names the offset reached until the total of the first piece is met.
 * Thumbnails and screennails arrive in one reply and are copied, converted by the proxy or turned
 * into a bitmap by the control. Failed calls must leave the data address 0 and no block behind.
 * The size is 0 after contradicting replies but keeps the total after a cancel.
 */
#include "FilesTestSupport.h"

using namespace tesselo::testing;
using Kind = DeviceEvent::Kind;

namespace {

constexpr WORD kGetData = 66;
// These types are the first argument of GetData. They decide the kind sent in the request and what
// is done with the bytes received.
constexpr LONG kFile = 0x66696C65;
constexpr LONG kBackstore = 0x626B7374;
constexpr LONG kThumbnail = 0x7468756D;
constexpr LONG kScreennail = 0x736E616C;
constexpr LONG kAudio = 0x6175646F;
constexpr LONG kRawThumbnail = 0x7274686D;
constexpr LONG kRawScreennail = 0x7273636E;
// The format asked of the proxy when it converts. As a type for GetData the same value is refused.
constexpr LONG kJpeg = 0x4A504547;

// Three words follow the 12-byte header, so the data starts at byte 24. Audio has one more word,
// which moves it to 28; the filler there would show up in the result if it were taken as data.
ScriptedReply Piece(std::uint32_t offset, std::uint32_t length, std::uint32_t total,
                    const Bytes& data, bool audio = false) {
    return Reply(kGetData, 0,
                 Words({offset, length, total}) + (audio ? Words({0xEEEEEEEE}) : Bytes{}) + data);
}

// The data starts at byte 40: 12 of header, 12 of filler, then length, height, width and one more
// filler word. The height comes before the width.
ScriptedReply Image(std::uint32_t length, std::uint32_t height, std::uint32_t width,
                    const Bytes& data) {
    return Reply(kGetData, 0, Bytes(12, 0xEE) + Words({length, height, width, 0xEEEEEEEE}) + data);
}

class FilesDownloadTest : public FilesFixture {
  protected:
    HostFileRef file = Ref("1:DCIM/A.JPG");
    // Both outputs start at -1, so one that was set to 0 differs from one never written.
    LONG_PTR data = -1;
    LONG size = -1;

    LONG Get(LONG type) { return control.GetData(type, Arg(file), 0, &data, &size); }
    // Pushes the pieces of `content` as the camera sends them, `piece` bytes each.
    void PushPieces(const Bytes& content, std::uint32_t piece, bool audio = false) {
        const auto total = static_cast<std::uint32_t>(content.size());
        // The last piece carries the rest: 10000 bytes by 4096 give 4096, 4096 and 1808. Empty
        // content pushes no reply at all.
        for (std::uint32_t offset = 0; offset < total; offset += piece) {
            const std::uint32_t length = std::min(piece, total - offset);
            Device().Push(Piece(offset, length, total, Slice(content, offset, length), audio));
        }
    }
    // For a call that failed or was cancelled: the address must be 0, and a block allocated on the
    // way must be gone.
    void ExpectNothingHandedOver() {
        EXPECT_EQ(0, data);
        ExpectNoLeaks();
    }
};

TEST_F(FilesDownloadTest, FileOfTenThousandBytesInPiecesOf4096) {
    ConnectWithProxy();
    const Bytes content = Sequence(10000);
    PushPieces(content, 4096);
    const DWORD start = fx.clock.Now();
    // The 12345 must not show up in the requests, where only the offset changes.
    ASSERT_EQ(0, control.GetData(kFile, Arg(file), 12345, &data, &size));

    auto writes = Writes();
    ASSERT_EQ(3u, writes.size());
    const std::uint32_t offsets[] = {0, 4096, 8192};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ReplyBytes(kGetData, 0, Name(1, "DCIM/", "A.JPG") + Words({0, offsets[i], 0, 0})),
                  writes[i]);
    }
    // 40 ms before each request: from the call's start, then from the previous reply.
    DWORD previous = start;
    // The upper limit of 45 ms proves that there is one pause per request and not two added
    // together.
    for (const auto& event : Device().Events()) {
        if (event.kind == Kind::Write) {
            EXPECT_GE(event.time - previous, 40u);
            EXPECT_LT(event.time - previous, 45u);
        } else if (event.kind == Kind::Read) {
            previous = event.time;
        }
    }
    // Three pieces give two steps, which match the range of 0 to 2 set at the start.
    EXPECT_EQ((std::vector<DISPID>{kIndicatorSetRange, kIndicatorSetStep, kIndicatorSetPos,
                                   kIndicatorSetCancelFlag, kIndicatorSetText, kIndicatorShow,
                                   kIndicatorStepIt, kIndicatorStepIt, kIndicatorHide}),
              IndicatorDispids());
    EXPECT_EQ((std::vector<int>{0, 2}), IndicatorCalls()[0].numbers);
    EXPECT_EQ("Downloading A.JPG", IndicatorCalls()[4].text);
    EXPECT_EQ(10000, size);
    EXPECT_EQ(content, TakeBlock(data));
    ExpectNoLeaks();
}

TEST_F(FilesDownloadTest, WithoutAProxyNoIndicatorAndAudioFromOffset28) {
    Connect();
    const Bytes content = Sequence(3000, 9);
    // 3000 bytes by 1024 come as 1024, 1024 and 952.
    PushPieces(content, 1024, true);
    ASSERT_EQ(0, Get(kAudio));
    // The kind follows the 12-byte header and the 52-byte name record, so it sits at byte 64.
    EXPECT_EQ(2u, BE32At(Writes()[0], 64)) << "request kind 2";
    EXPECT_EQ(0, indicator.Created());
    EXPECT_EQ(3000, size);
    EXPECT_EQ(content, TakeBlock(data));
    ExpectNoLeaks();
}

// 3999 bytes fit one piece of 4096. The indicator still gets a range, 0 to 0, but is not stepped.
TEST_F(FilesDownloadTest, SmallTotalHasRangeZeroAndNoStep) {
    ConnectWithProxy();
    PushPieces(Sequence(3999), 4096);
    ASSERT_EQ(0, Get(kFile));
    EXPECT_EQ((std::vector<int>{0, 0}), IndicatorCalls()[0].numbers);
    EXPECT_EQ(0u, IndicatorCount(kIndicatorStepIt));
    TakeBlock(data);
}

TEST_F(FilesDownloadTest, PiecesReachingOrPassingTheTotalEndTheTransfer) {
    // The total of the first piece sizes the block, and what runs past it is cut: after 60 of 100
    // bytes, a second piece of 90 adds only 40. A later total of 70 changes nothing.
    const Bytes content = Sequence(300);
    struct Case {
        const char* what;
        std::vector<ScriptedReply> replies;
        // Bytes never received are zero: 256 of 1000 leave 744. Offset 0xFFFFFF80 plus 256 would
        // wrap to 128 in 32 bits and look unfinished, so the overflow has to be noticed for the
        // transfer to end.
        Bytes block;
    } cases[] = {
        {"longer than the total", {Piece(0, 300, 100, content)}, Slice(content, 0, 100)},
        {"second piece runs past",
         {Piece(0, 60, 100, Slice(content, 0, 60)), Piece(60, 90, 100, Slice(content, 60, 90))},
         Slice(content, 0, 100)},
        {"offset beyond 32 bits ends it",
         {Piece(0xFFFFFF80, 256, 1000, Slice(content, 0, 256))},
         Slice(content, 0, 256) + Bytes(744)},
        {"later total is ignored",
         {Piece(0, 50, 100, Slice(content, 0, 50)), Piece(50, 50, 70, Slice(content, 50, 50))},
         Slice(content, 0, 100)},
    };
    Connect();
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Device().ClearEvents();
        for (auto& reply : c.replies) {
            Device().Push(reply);
        }
        ASSERT_EQ(0, Get(kFile));
        // One request per scripted reply, so meeting the total sends nothing more.
        EXPECT_EQ(c.replies.size(), Writes().size());
        EXPECT_EQ(c.block, TakeBlock(data));
    }
    ExpectNoLeaks();
}

TEST_F(FilesDownloadTest, CancelEndsTheCallBeforeThePieceIsStored) {
    ConnectWithProxy();
    // The first step comes after the first reply and before a second request, so the cancel falls
    // between them.
    indicator.CancelAt(kIndicatorStepIt, 1);
    PushPieces(Sequence(10000), 4096);
    EXPECT_EQ(-100005, Get(kFile));
    EXPECT_EQ(1u, Writes().size()) << "no further request";
    EXPECT_EQ(10000, size) << "the total stays for the host";
    EXPECT_EQ(1u, IndicatorCount(kIndicatorHide));
    ExpectNothingHandedOver();
}

TEST_F(FilesDownloadTest, RangeOfAHugeTotalIsCappedAtAShort) {
    ConnectWithProxy();
    // In pieces of 4096 the total would take 34180 replies, more than the 32767 a SHORT can hold.
    // Cancelling at the first step means that one reply is enough for the test.
    indicator.CancelAt(kIndicatorStepIt, 1);
    Device().Push(Piece(0, 4096, 140000000, Sequence(4096)));
    EXPECT_EQ(-100005, Get(kFile));
    EXPECT_EQ((std::vector<int>{0, 32767}), IndicatorCalls()[0].numbers);
    ExpectNothingHandedOver();
}

// Pieces that contradict themselves give -100016 and keep the connection. A total of 0 gives
// -100008 and a camera result of 6 gives -101006; only the link failure disconnects.
TEST_F(FilesDownloadTest, SelfContradictingPiecesAreUnexpectedReplies) {
    ScriptedReply shortDelivery = Piece(0, 100, 200, Sequence(100));
    // The reply announces 100 bytes, but only 50 arrive after the 24 in front of them.
    shortDelivery.deliver = 24 + 50;
    struct Case {
        const char* what;
        std::vector<ScriptedReply> replies;
        LONG status;
        bool connected = true;
    } cases[] = {
        {"length 0 before the total", {Piece(0, 0, 100, {})}, -100016},
        {"offset not advancing",
         {Piece(0, 40, 100, Sequence(40)), Piece(0, 40, 100, Sequence(40))},
         -100016},
        {"length past the reply", {Piece(0, 5000, 10000, Sequence(100))}, -100016},
        {"length past what arrived", {shortDelivery}, -100016},
        {"fields missing", {Reply(kGetData, 0, Words({0, 8}))}, -100016},
        {"total 0", {Piece(0, 0, 0, {})}, -100008},
        {"result word", {Piece(0, 40, 100, Sequence(40)), Reply(kGetData, 6)}, -101006},
        {"link failure", {Piece(0, 40, 100, Sequence(40)), LinkFailure()}, -100001, false},
    };
    UseProxy();
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!IsConnected()) {
            Connect();
        }
        for (auto& reply : c.replies) {
            Device().Push(reply);
        }
        size_t hidesBefore = IndicatorCount(kIndicatorHide);
        EXPECT_EQ(c.status, Get(kFile));
        EXPECT_EQ(0, size);
        EXPECT_EQ(c.connected, IsConnected());
        // A reply left over would be read by the next case.
        EXPECT_EQ(0u, Device().Pending());
        // Each indicator created so far must have been hidden, also when the transfer fails half
        // way.
        EXPECT_EQ(indicator.Created(), static_cast<int>(IndicatorCount(kIndicatorHide)));
        EXPECT_GE(IndicatorCount(kIndicatorHide), hidesBefore);
        ExpectNothingHandedOver();
    }
}

TEST_F(FilesDownloadTest, BlockThatCannotBeAllocatedIsOutOfMemory) {
    Connect();
    FailGlobalAllocations();
    // The first call receives its data in pieces, the second in one reply. Both need a global
    // block and must report -100009 without one.
    Device().Push(Piece(0, 10, 10, Sequence(10)));
    EXPECT_EQ(-100009, Get(kFile));
    Device().Push(Reply(kGetData, 0, Bytes(12) + Words({10, 0, 0, 0}) + Sequence(10)));
    EXPECT_EQ(-100009, Get(kRawThumbnail));
    tesselo::platform::SetAllocationFailure({});
    ExpectNothingHandedOver();
}

TEST_F(FilesDownloadTest, BackstoreIsConvertedByTheProxy) {
    const Bytes content = Sequence(5000);
    proxy.output = {1, 2, 3};
    ConnectWithProxy();
    PushPieces(content, 4096);
    ASSERT_EQ(0, Get(kBackstore));
    ASSERT_EQ(1u, proxy.conversions.size());
    // The proxy gets the whole joined file, 4096 + 904 bytes, and not single pieces.
    const auto& conversion = proxy.conversions[0];
    EXPECT_EQ(kJpeg, conversion.wanted);
    EXPECT_EQ(kBackstore, conversion.givenFormat);
    EXPECT_EQ(-1, conversion.reserved);
    EXPECT_EQ(content, conversion.given);
    EXPECT_EQ(5000, size) << "the size before conversion";
    EXPECT_EQ(proxy.output, TakeBlock(data));

    // The proxy's own status reaches the host unchanged, and the downloaded data must be released.
    proxy.status = -7;
    PushPieces(content, 4096);
    EXPECT_EQ(-7, Get(kBackstore));
    ExpectNothingHandedOver();
}

// The lack of a proxy matters only after the transfer, so all three requests for 9000 bytes go out
// before -100008. The screennail, which comes in one reply, is refused the same way.
TEST_F(FilesDownloadTest, BackstoreWithoutAProxyDownloadsAndIsRefused) {
    Connect();
    PushPieces(Sequence(9000), 4096);
    EXPECT_EQ(-100008, Get(kBackstore));
    EXPECT_EQ(3u, Writes().size()) << "the whole file came";
    Device().Push(Image(4, 0, 0, Sequence(4)));
    EXPECT_EQ(-100008, Get(kScreennail));
    ExpectNothingHandedOver();
}

TEST_F(FilesDownloadTest, ScreennailIsConvertedAndRawImagesAreCopied) {
    const Bytes image = Sequence(9600, 3);
    proxy.output = {9, 9};
    ConnectWithProxy();
    struct Case {
        LONG type;
        // The raw and the plain screennail share request kind 3. Only the plain one goes on to the
        // proxy, hence one conversion for three downloads.
        std::uint32_t kind;
    } cases[] = {{kRawThumbnail, 1}, {kRawScreennail, 3}, {kScreennail, 3}};
    for (const auto& c : cases) {
        Device().Push(Image(9600, 0x11, 0x22, image));
        ASSERT_EQ(0, Get(c.type));
        EXPECT_EQ(ReplyBytes(kGetData, 0, Name(1, "DCIM/", "A.JPG") + Words({c.kind, 0, 0, 0})),
                  Writes().back());
        // This is the size of the camera's data, also when the proxy returned only 2 bytes.
        EXPECT_EQ(9600, size);
        EXPECT_EQ(c.type == kScreennail ? proxy.output : image, TakeBlock(data));
    }
    ASSERT_EQ(1u, proxy.conversions.size());
    EXPECT_EQ(image, proxy.conversions[0].given);
    EXPECT_TRUE(IndicatorCalls().empty()) << "no indicator for one command";
    ExpectNoLeaks();
}

// Two neighbouring pixels in four bytes: each has its own Y, and both share Cb and Cr.
Bytes Group(BYTE cb, BYTE y0, BYTE cr, BYTE y1) {
    return {cb, y0, cr, y1};
}

// The 40-byte Windows bitmap header, little-endian, with one plane and 24 bits per pixel; the
// fields not set stay 0. A positive height means that rows are stored from the bottom up.
Bytes BitmapHeader(std::uint32_t width, std::uint32_t height) {
    Bytes header(40);
    auto le32 = [&](size_t offset, std::uint32_t value) {
        for (size_t i = 0; i < 4; ++i) {
            header[offset + i] = static_cast<BYTE>(value >> (8 * i));
        }
    };
    le32(0, 40);
    le32(4, width);
    le32(8, height);
    header[12] = 1;
    header[14] = 24;
    return header;
}

TEST_F(FilesDownloadTest, ThumbnailBecomesABottomUpBitmap) {
    Connect();
    // Width 3 (odd): two groups per source row, 12 bytes per bitmap row.
    const Bytes top = Group(128, 255, 128, 0) + Group(255, 0, 128, 77);
    const Bytes bottom = Group(128, 16, 128, 32) + Group(0, 128, 255, 0);
    // Two rows of two groups make 16 bytes. The last Y of each row, 77 and 0, belongs to a fourth
    // pixel that width 3 does not have, so it must not appear in the bitmap.
    Device().Push(Image(16, 2, 3, top + bottom));
    ASSERT_EQ(0, Get(kThumbnail));
    EXPECT_EQ(1u, BE32At(Writes()[0], 64));
    // 40 header bytes and two rows of 12: three pixels take 9 bytes and are padded to a multiple
    // of 4.
    EXPECT_EQ(64, size);
    // Pixels are stored as blue, green, red. Cb 0, Y 128, Cr 255 works out at about blue -99,
    // green 81 and red 306, and the outer two are clamped to 0 and 255.
    const Bytes bottomRow = Bytes{16, 16, 16, 32, 32, 32} + Bytes{0, 81, 255} + Bytes(3);
    const Bytes topRow = Bytes{255, 255, 255, 0, 0, 0} + Bytes{225, 0, 0} + Bytes(3);
    EXPECT_EQ(BitmapHeader(3, 2) + bottomRow + topRow, TakeBlock(data))
        << "white; Y 0 with Cb 255 gives the clamped blue 225; the top row comes last";
    ExpectNoLeaks();
}

TEST_F(FilesDownloadTest, ThumbnailWidthsFiveAndZero) {
    Connect();
    // Five pixels need three groups, 12 source bytes. The bitmap row has 15 bytes and one of
    // padding, so the block is 40 + 16 = 56.
    Device().Push(Image(12, 1, 5, Repeat(128, 12)));
    ASSERT_EQ(0, Get(kThumbnail));
    Bytes bitmap = TakeBlock(data);
    ASSERT_EQ(56u, bitmap.size()) << "16 bytes per row";
    EXPECT_EQ(BitmapHeader(5, 1) + Repeat(128, 15) + Bytes(1), bitmap);

    // A width of 0 selects 80 by 60, and the height 7 is ignored. The source is then 80 * 60 * 2 =
    // 9600 bytes and the bitmap 40 + 80 * 3 * 60 = 14440.
    Device().Push(Image(9600, 7, 0, Repeat(128, 9600)));
    ASSERT_EQ(0, Get(kThumbnail));
    EXPECT_EQ(14440, size);
    bitmap = TakeBlock(data);
    ASSERT_EQ(14440u, bitmap.size());
    EXPECT_EQ(BitmapHeader(80, 60), Slice(bitmap, 0, 40));
    ExpectNoLeaks();
}

// A length of 0 or below gives -100008, while a length and dimensions that do not fit give
// -100016. Width 3 and height 2 need 2 groups * 4 bytes * 2 rows = 16 bytes, so 12 are too few.
// With the huge dimensions, the size needed must not wrap in 32 bits and pass as small.
TEST_F(FilesDownloadTest, ThumbnailsThatContradictThemselves) {
    ScriptedReply shortDelivery = Image(16, 2, 3, Sequence(16));
    // 40 bytes come before the data, so only 8 of the 16 announced arrive.
    shortDelivery.deliver = 40 + 8;
    struct Case {
        const char* what;
        ScriptedReply reply;
        LONG status;
    } cases[] = {
        {"N 0", Image(0, 2, 3, {}), -100008},
        {"N negative", Image(0x80000000, 2, 3, {}), -100008},
        {"negative width", Image(16, 2, 0xFFFFFFFD, Sequence(16)), -100016},
        {"negative height", Image(16, 0xFFFFFFFE, 3, Sequence(16)), -100016},
        {"shorter than its dimensions", Image(12, 2, 3, Sequence(12)), -100016},
        {"huge dimensions", Image(16, 0x7FFFFFFF, 0x7FFFFFFF, Sequence(16)), -100016},
        {"N past what arrived", shortDelivery, -100016},
        {"no dimensions", Reply(kGetData, 0, Bytes(12) + Words({4})), -100016},
    };
    Connect();
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Device().Push(c.reply);
        EXPECT_EQ(c.status, Get(kThumbnail));
        EXPECT_EQ(0, size);
        ExpectNothingHandedOver();
    }
    Device().Push(Image(0, 0, 0, {}));
    EXPECT_EQ(-100008, Get(kRawScreennail));
    // Dimensions play no part in a raw copy, but the length of 100 must still fit the 10 bytes
    // that came.
    Device().Push(Image(100, 0, 0, Sequence(10)));
    EXPECT_EQ(-100016, Get(kRawThumbnail));
    ExpectNothingHandedOver();
}

TEST_F(FilesDownloadTest, RefusedArgumentsSendNothing) {
    EXPECT_EQ(-100008, control.GetData(kFile, nullptr, 0, &data, &size));
    EXPECT_EQ(-100008, control.GetData(kFile, Arg(file), 0, nullptr, &size));
    EXPECT_TRUE(Device().Events().empty());
    // A null file or data pointer is refused before the outputs are touched, so the size keeps its
    // -1.
    EXPECT_EQ(-1, size);
    Connect();
    // A folder reference has no name to download. It is refused after the outputs were cleared, so
    // the size becomes 0, yet still before a request is written.
    auto folder = Ref("1:DCIM/");
    EXPECT_EQ(-100008, control.GetData(kFile, Arg(folder), 0, &data, &size));
    EXPECT_EQ(0, size);
    EXPECT_EQ(-100008, Get(0x4A504547));
    EXPECT_TRUE(Writes().empty());
    // The size output may be left out.
    Device().Push(Image(4, 1, 1, Sequence(4)));
    EXPECT_EQ(0, control.GetData(kRawThumbnail, Arg(file), 0, &data, nullptr));
    EXPECT_EQ(Sequence(4), TakeBlock(data));
}

}  // namespace
