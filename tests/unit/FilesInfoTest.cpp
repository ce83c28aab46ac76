/*
 * Tests reading a file's details from a scripted camera, and erasing files and folders. The tests
 * queue replies on Device(), call the control, then check the returned status, the filled record
 * and the requests in Writes(). GetFileInfo sends seven tag requests and then one entry request,
 * and the replies must be pushed in that same order. When a reply's result word n is passed on to
 * the caller, it becomes -101000 - n, so 3 gives -101003; -100001 reports a lost link and -100008
 * a refused argument.
 */
#include "FilesTestSupport.h"
#include "files/HostFileInfo.h"

using namespace tesselo::testing;
using tesselo::files::HostFileInfo;

namespace {

constexpr WORD kFileEntry = 64;
constexpr WORD kEraseFile = 67;
constexpr WORD kEraseFolder = 82;
constexpr WORD kEraseFolderAgain = 80;
constexpr WORD kGetTag = 72;

// GetFileInfo asks for the tags in this order, and PushTags pairs entry i with value i. The sound
// tag has to stay last, because two tests push only the first six and then script its failure
// themselves.
constexpr std::uint32_t kTags[] = {0x696D636E, 0x696D7764, 0x696D6874, 0x696D706E,
                                   0x64617465, 0x74696D65, 0x73647373};

// The defaults describe one complete picture, so a case names only the fields it changes. Hex
// digits of the date read as month, day, year: 0x00041599 is 15 April 1999. The time 0x00235959 is
// 23:59:59 in the same way.
struct TagValues {
    std::uint32_t codec = 0x4A504547;
    std::uint32_t width = 640;
    std::uint32_t height = 480;
    std::uint32_t planes = 1;
    std::uint32_t date = 0x00041599;
    std::uint32_t time = 0x00235959;
    std::uint32_t sound = 1;
};

// The payload is a leading word, the tag code, the kind of value and the value itself; kind 1 is a
// single 32-bit number.
ScriptedReply TagReply(std::uint32_t tag, std::uint32_t value) {
    return Reply(kGetTag, 0, Words({0, tag, 1, value}));
}

class FilesInfoTest : public FilesFixture {
  protected:
    HostFileRef file = Ref("1:DIR/A.JPG");
    // Starts as a fill pattern, not zeros, so a byte that the method leaves unwritten shows up in
    // a comparison.
    HostFileInfo info = Canary<HostFileInfo>();

    void PushTags(const TagValues& v) {
        const std::uint32_t values[] = {v.codec, v.width, v.height, v.planes,
                                        v.date,  v.time,  v.sound};
        for (size_t i = 0; i < 7; ++i) {
            Device().Push(TagReply(kTags[i], values[i]));
        }
    }
    static ScriptedReply SizeReply(std::uint32_t size) {
        return Reply(kFileEntry, 0, List(1, FileEntry(1, "DIR/", "A.JPG", size)));
    }
    LONG Run() { return control.GetFileInfo(Arg(file), reinterpret_cast<LONG*>(&info)); }
};

TEST_F(FilesInfoTest, FillsTheRecordFromTheTagsAndTheSize) {
    Connect();
    PushTags({});
    Device().Push(SizeReply(123456));
    ASSERT_EQ(0, Run());

    HostFileInfo expected{};
    expected.signature = 0x02000000;
    expected.codec = 0x4A504547;
    expected.size = 123456;
    expected.created = {1999, 4, 15, 23, 59, 59, 0};
    expected.modified = expected.created;
    expected.depth = 24;
    expected.width = 640;
    expected.height = 480;
    expected.planes = 1;
    expected.hasSound = 1;
    std::memcpy(expected.codecText, "JPEG", 4);
    std::memcpy(expected.text, "1:DIR/A.JPG", 11);
    // Compares the whole record, so leftovers of the fill pattern in unused text bytes or reserved
    // fields fail the test too.
    EXPECT_EQ(0, std::memcmp(&expected, &info, sizeof info));

    auto writes = Writes();
    ASSERT_EQ(8u, writes.size());
    // The tag code sits at offset 64, after a 12-byte header and a 52-byte name: 4 for the drive,
    // 32 for the path and 16 for the file name.
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(kTags[i], BE32At(writes[i], 64)) << i;
    }
    EXPECT_EQ(ReplyBytes(kFileEntry, 0, Words({0}) + Name(1, "DIR/", "A.JPG")), writes[7]);
    ExpectNoLeaks();
}

TEST_F(FilesInfoTest, DecodesDatesDepthAndCodecText) {
    // Two-digit years turn at 70: 69 becomes 2069, while 70 becomes 1970. Only a planes value of 1
    // gives depth 24; 0, 2 and 3 give 8. The codec 0x4A004547 has a zero as its second byte, so
    // its text ends after "J".
    struct Case {
        TagValues values;
        WORD year, month, day;
        DWORD depth;
        const char* codecText;
    } cases[] = {
        {{.date = 0x00120100}, 2000, 12, 1, 24, "JPEG"},
        {{.planes = 0, .date = 0x00010169}, 2069, 1, 1, 8, "JPEG"},
        {{.codec = 0x4A004547, .planes = 2, .date = 0x00123170}, 1970, 12, 31, 8, "J"},
        {{.planes = 3}, 1999, 4, 15, 8, "JPEG"},
    };
    Connect();
    for (const auto& c : cases) {
        PushTags(c.values);
        Device().Push(SizeReply(1));
        ASSERT_EQ(0, Run());
        EXPECT_EQ((std::vector<WORD>{c.year, c.month, c.day, 23, 59, 59, 0}),
                  (std::vector<WORD>{info.modified.year, info.modified.month, info.modified.day,
                                     info.modified.hour, info.modified.minute, info.modified.second,
                                     info.modified.reserved}));
        EXPECT_EQ(0, std::memcmp(&info.created, &info.modified, sizeof info.created));
        EXPECT_EQ(c.depth, info.depth);
        EXPECT_STREQ(c.codecText, info.codecText);
        EXPECT_EQ(0, info.codecText[4]);
    }
}

TEST_F(FilesInfoTest, SoundTagAndSizeThatTheCameraDoesNotGive) {
    Connect();
    // No 'sdss' tag: its failure is not the method's; a size reply of length 8 has no size.
    for (int i = 0; i < 6; ++i) {
        Device().Push(TagReply(kTags[i], i));
    }
    // A result word here is swallowed, unlike one on the height or time read, which ends the call
    // with that status.
    Device().Push(Reply(kGetTag, 5));
    Device().Push(Reply(kFileEntry, 0));
    ASSERT_EQ(0, Run());
    EXPECT_EQ(0u, info.hasSound);
    EXPECT_EQ(-1, info.size);
    // Nothing left over means the size request was still sent after the sound tag was refused.
    EXPECT_EQ(0u, Device().Pending());
}

// Even a lost link on the sound tag does not end the call. The control connects again by itself,
// and the size request then goes out on the new connection, so the queue must hold the size reply
// right after the failure.
TEST_F(FilesInfoTest, SoundTagLinkFailureReconnectsForTheSizeRequest) {
    Connect();
    for (int i = 0; i < 6; ++i) {
        Device().Push(TagReply(kTags[i], 1));
    }
    Device().Push(LinkFailure());
    Device().Push(SizeReply(77));
    ASSERT_EQ(0, Run());
    EXPECT_EQ(77, info.size);
    EXPECT_EQ(0u, info.hasSound);
    EXPECT_TRUE(IsConnected());
    EXPECT_EQ(kFileEntry, CommandOf(Writes().back()));
}

// The date goes into both copies as it arrives, so a failing time read leaves it in both.
TEST_F(FilesInfoTest, FailingTimeReadLeavesTheDateInBothCopies) {
    Connect();
    // Five good replies take the call as far as the date; the sixth request, for the time, then
    // gets result 3.
    for (size_t i = 0; i < 5; ++i) {
        const std::uint32_t values[] = {0x4A504547, 640, 480, 1, 0x00041599};
        Device().Push(TagReply(kTags[i], values[i]));
    }
    Device().Push(Reply(kGetTag, 3));
    EXPECT_EQ(-101003, Run());
    for (const auto* copy : {&info.created, &info.modified}) {
        EXPECT_EQ((std::vector<WORD>{1999, 4, 15, 0, 0, 0, 0}),
                  (std::vector<WORD>{copy->year, copy->month, copy->day, copy->hour, copy->minute,
                                     copy->second, copy->reserved}));
    }
}

TEST_F(FilesInfoTest, FailuresReturnTheirStatus) {
    // Null arguments are refused before anything else happens: the device sees no event, and the
    // record keeps its fill pattern.
    EXPECT_EQ(-100008, control.GetFileInfo(nullptr, reinterpret_cast<LONG*>(&info)));
    EXPECT_EQ(-100008, control.GetFileInfo(Arg(file), nullptr));
    EXPECT_TRUE(Device().Events().empty());
    EXPECT_TRUE(IsCanary(&info, sizeof info));

    Connect();
    // A reference without a file name is refused only when the first tag request is built, so
    // nothing is sent.
    auto folder = Ref("1:DIR/");
    EXPECT_EQ(-100008, control.GetFileInfo(Arg(folder), reinterpret_cast<LONG*>(&info)))
        << "from the first tag read";
    EXPECT_TRUE(Writes().empty());

    // A failing read leaves the fields written before it, and the starting values after.
    info = Canary<HostFileInfo>();
    Device().Push(TagReply(kTags[0], 0x4A504547));
    Device().Push(TagReply(kTags[1], 640));
    Device().Push(Reply(kGetTag, 3));
    EXPECT_EQ(-101003, Run());
    EXPECT_EQ(0x4A504547u, info.codec);
    EXPECT_EQ(640u, info.width);
    EXPECT_EQ(0u, info.height);
    EXPECT_EQ(-1, info.size);
    // Size starts at -1 and depth at 24. The planes tag, which decides the depth, was not reached,
    // so the starting depth is still there.
    EXPECT_EQ(24u, info.depth);

    // The seven tags succeed in each case and only the last reply fails. A result word or a short
    // reply keeps the connection; a lost link drops it. The third reply claims one entry but
    // carries only 40 bytes, too few for it, which gives -100016.
    struct Case {
        ScriptedReply sizeReply;
        LONG status;
        bool connected;
    } cases[] = {
        {Reply(kFileEntry, 4), -101004, true},
        {LinkFailure(), -100001, false},
        {Reply(kFileEntry, 0, List(1, Bytes(40))), -100016, true},
    };
    for (auto& c : cases) {
        // The link failure case leaves the control disconnected, so the case after it needs a new
        // connection.
        if (!IsConnected()) {
            Connect();
        }
        PushTags({});
        Device().Push(c.sizeReply);
        EXPECT_EQ(c.status, Run());
        EXPECT_EQ(c.connected, IsConnected());
    }
    ExpectNoLeaks();
}

TEST_F(FilesInfoTest, EraseFileSendsCommand67) {
    Connect();
    Device().Push(Reply(kEraseFile, 0));
    ASSERT_EQ(0, control.EraseFile(Arg(file)));
    ASSERT_EQ(1u, Writes().size());
    // The two spare bytes really go out with this request, so only the first 64 are compared with
    // the expected message.
    EXPECT_EQ(66u, Writes()[0].size()) << "64 bytes and the 2 spare ones";
    EXPECT_EQ(ReplyBytes(kEraseFile, 0, Name(1, "DIR/", "A.JPG")), Slice(Writes()[0], 0, 64));
    Device().Push(Reply(kEraseFile, 9));
    EXPECT_EQ(-101009, control.EraseFile(Arg(file)));
}

TEST_F(FilesInfoTest, EraseFolderTriesCommand80OnlyWhen82IsRefused) {
    auto folder = Ref("1:DIR/SUB/");
    // Folder requests carry just the drive word and the 32-byte path, with no file name field.
    const Bytes payload = Words({1}) + Text("DIR/SUB/", 32);
    // Only a result word leads to the second command, and then the second result is the one
    // returned: 5 followed by 7 gives -101007. A lost link ends the call after the first command.
    struct Case {
        std::vector<ScriptedReply> replies;
        std::vector<WORD> commands;
        LONG status;
    } cases[] = {
        {{Reply(kEraseFolder, 0)}, {kEraseFolder}, 0},
        {{Reply(kEraseFolder, 5), Reply(kEraseFolderAgain, 0)},
         {kEraseFolder, kEraseFolderAgain},
         0},
        {{Reply(kEraseFolder, 5), Reply(kEraseFolderAgain, 7)},
         {kEraseFolder, kEraseFolderAgain},
         -101007},
        {{LinkFailure()}, {kEraseFolder}, -100001},
    };
    for (auto& c : cases) {
        if (!IsConnected()) {
            Connect();
        }
        Device().ClearEvents();
        for (auto& reply : c.replies) {
            Device().Push(reply);
        }
        EXPECT_EQ(c.status, control.EraseFile(Arg(folder)));
        auto writes = Writes();
        ASSERT_EQ(c.commands.size(), writes.size());
        for (size_t i = 0; i < writes.size(); ++i) {
            EXPECT_EQ(ReplyBytes(c.commands[i], 0, payload), writes[i]);
        }
    }
    Connect();
    // A bare drive names neither a file nor a folder, so it is refused and no erase command is
    // sent.
    auto root = Ref("1:");
    EXPECT_EQ(-100008, control.EraseFile(Arg(root)));
    auto refused = Ref("1:DIR/A.B.C");
    EXPECT_EQ(-100008, control.EraseFile(Arg(refused)));
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(-100008, control.EraseFile(nullptr));
}

}  // namespace
