/*
 * Tests creating directories and groups, and reading and writing single tags. Each request is
 * compared byte by byte with a message built from the same helpers, and the memory handed to the
 * host is checked for its exact size. Numbers travel in big-endian order but sit in host order in
 * the records, so single values are reversed on the way in and out, while 16- and 32-byte values
 * are copied as they are. Arguments that can be judged without the camera are refused before a
 * connection is opened.
 */
#include "FilesTestSupport.h"
#include "records/FeatureValue.h"

using namespace tesselo::testing;
using tesselo::records::FeatureValue;

namespace {

constexpr WORD kCreateDirectory = 69;
constexpr WORD kCreateGroup = 70;
constexpr WORD kGetTag = 72;
constexpr WORD kSetTag = 73;

class FilesTagsTest : public FilesFixture {
  protected:
    std::vector<size_t> taskSizes;
    // Records the size of every task allocation, letting each through.
    void RecordTaskAllocations() {
        // The hook holds a pointer to this fixture, so it must be removed with
        // SetAllocationFailure({}) before the fixture goes away, as the test that uses it does.
        tesselo::platform::SetAllocationFailure(
            [this](tesselo::platform::Allocation kind, size_t bytes) {
                if (kind == tesselo::platform::Allocation::TaskMemory) {
                    taskSizes.push_back(bytes);
                }
                return false;
            });
    }
};

TEST_F(FilesTagsTest, CreateDirectorySendsTheDriveAndPath) {
    // Only the part up to the last "/" is sent. "1:DIR/NEW" therefore asks for "DIR/", and
    // "1:NEW", which has no folder part, is refused without a request.
    struct Case {
        const char* text;
        LONG status;
        std::string path;
    } cases[] = {{"1:DIR/NEW/", 0, "DIR/NEW/"}, {"1:DIR/NEW", 0, "DIR/"}, {"1:NEW", -100008, ""}};
    Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Device().ClearEvents();
        auto folder = Ref(c.text);
        if (c.status == 0) {
            // Pushed only when a request is expected; a refused call would leave the reply in the
            // queue for the next one.
            Device().Push(Reply(kCreateDirectory, 0));
        }
        EXPECT_EQ(c.status, control.CreateDirectory(Arg(folder)));
        if (c.status == 0) {
            ASSERT_EQ(1u, Writes().size());
            EXPECT_EQ(ReplyBytes(kCreateDirectory, 0, Words({1}) + Text(c.path, 32)), Writes()[0]);
        } else {
            EXPECT_TRUE(Writes().empty());
        }
    }
    auto folder = Ref("1:DIR/");
    Device().Push(Reply(kCreateDirectory, 3));
    EXPECT_EQ(-101003, control.CreateDirectory(Arg(folder)));
    EXPECT_EQ(-100008, control.CreateDirectory(nullptr));
}

TEST_F(FilesTagsTest, CreateGroupSendsTheNameAndEveryMember) {
    Connect();
    auto group = Ref("1:DIR/GRP");
    HostFileRef members[2] = {Ref("1:DIR/A.JPG"), Ref("B.JPG", 2)};
    // Installed after connecting, so that only the allocations of the calls below are recorded.
    RecordTaskAllocations();
    Device().Push(Reply(kCreateGroup, 0));
    ASSERT_EQ(0, control.CreateGroup(Arg(group), 2, Arg(members[0])));
    // The request is 12 bytes of header, 16 for the group name, 4 for the count and 52 per member:
    // 136 bytes for two members, allocated as 138. The spare bytes are not sent, as the comparison
    // with the whole write shows.
    EXPECT_EQ((std::vector<size_t>{32 + 2 * 52 + 2}), taskSizes) << "with the 2 spare bytes";
    EXPECT_EQ(
        ReplyBytes(kCreateGroup, 0,
                   Text("GRP", 16) + Words({2}) + Name(1, "DIR/", "A.JPG") + Name(2, "", "B.JPG")),
        Writes()[0]);

    taskSizes.clear();
    Device().Push(Reply(kCreateGroup, 0));
    // An empty group is allowed, but the list must then be null.
    ASSERT_EQ(0, control.CreateGroup(Arg(group), 0, nullptr));
    EXPECT_EQ((std::vector<size_t>{34}), taskSizes);
    EXPECT_EQ(ReplyBytes(kCreateGroup, 0, Text("GRP", 16) + Words({0})), Writes()[1]) << "32 bytes";

    // 32 + 629 * 52 gives 32740 bytes; one more member would make 32792, and a count of 630 is
    // refused.
    std::vector<HostFileRef> many(629, Ref("1:DIR/A.JPG"));
    Device().Push(Reply(kCreateGroup, 0));
    ASSERT_EQ(0, control.CreateGroup(Arg(group), 629, Arg(many[0])));
    EXPECT_EQ(32740u, Writes()[2].size()) << "the largest request a group can have";
    tesselo::platform::SetAllocationFailure({});
    ExpectNoLeaks();
}

TEST_F(FilesTagsTest, CreateGroupRefusalsSendNothing) {
    auto group = Ref("1:DIR/GRP");
    auto folderOnly = Ref("1:DIR/");
    std::vector<HostFileRef> members(630, Ref("1:DIR/A.JPG"));
    // The second member has nine letters before the dot and is refused, while the first is
    // accepted. This way the same array serves both the failing pair and the single member that
    // gets as far as the allocation.
    members[1] = Ref("1:DIR/ABCDEFGHI.JPG");
    struct Case {
        const char* what;
        LONG* folder;
        LONG count;
        LONG* list;
        LONG status;
    } beforeConnecting[] = {
        {"no folder", nullptr, 0, nullptr, -100008},
        {"negative count", Arg(group), -1, nullptr, -100008},
        {"no members but a list", Arg(group), 0, Arg(members[0]), -100008},
        {"members but no list", Arg(group), 1, nullptr, -100008},
        {"630 members", Arg(group), 630, Arg(members[0]), -100008},
    };
    for (const auto& c : beforeConnecting) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.status, control.CreateGroup(c.folder, c.count, c.list));
    }
    // The count and the list are checked against each other before connecting. The names are
    // checked later, while the request is being built, which is why the cases below need a
    // connection.
    EXPECT_TRUE(Device().Events().empty()) << "refused before connecting";

    Connect();
    EXPECT_EQ(-100008, control.CreateGroup(Arg(folderOnly), 1, Arg(members[0]))) << "empty name";
    EXPECT_EQ(-100008, control.CreateGroup(Arg(group), 2, Arg(members[0]))) << "second member";
    // 86 bytes is the buffer for one member, so the valid request fails at its own allocation and
    // not at an earlier check.
    FailTaskAllocationOf(32 + 52 + 2);
    EXPECT_EQ(-100009, control.CreateGroup(Arg(group), 1, Arg(members[0])));
    tesselo::platform::SetAllocationFailure({});
    EXPECT_TRUE(Writes().empty());
    ExpectNoLeaks();
}

TEST_F(FilesTagsTest, GetFileTagBuildsTheRecordOfTheTagTheCameraAnswered) {
    Connect();
    auto file = Ref("1:DIR/A.JPG");
    const Bytes text = Sequence(32, 0x40);
    // The record is the tag code, the kind and the value, so its size is 8 plus the value: 4 bytes
    // for kind 1, 16 for kind 7 and 32 for kind 8. Only the kind 1 value changes its byte order.
    struct Case {
        Bytes entry;
        size_t recordSize;
        Bytes value;  // the record's value bytes, host order
    } cases[] = {
        {Words({0x696D7764, 1, 0x01020304}), 12, {0x04, 0x03, 0x02, 0x01}},
        {Words({0x696D636E, 8}) + text, 40, text},
        {Words({0x74696D65, 7}) + Slice(text, 0, 16), 24, Slice(text, 0, 16)},
    };
    for (const auto& c : cases) {
        Device().ClearEvents();
        // The leading word is odd on purpose: it must not reach the record, which starts with the
        // entry after it.
        Device().Push(Reply(kGetTag, 0, Words({0xAAAAAAAA}) + c.entry));
        LONG_PTR address = 0;
        ASSERT_EQ(0, control.GetFileTag(Arg(file), 0x12345678, &address));
        EXPECT_EQ(ReplyBytes(kGetTag, 0, Name(1, "DIR/", "A.JPG") + Words({0x12345678})),
                  Writes()[0]);
        auto* record = reinterpret_cast<BYTE*>(address);
        ASSERT_EQ(c.recordSize, tesselo::platform::TaskMemSize(record));
        // The code is stored in host order, so its bytes are read backwards here. It comes from
        // the reply and differs from the requested 0x12345678.
        EXPECT_EQ(Slice(c.entry, 0, 4), (Bytes{record[3], record[2], record[1], record[0]}))
            << "the code the camera answered";
        EXPECT_EQ(c.value, Bytes(record + 8, record + c.recordSize));
        // The record belongs to the caller, who has to free it.
        CoTaskMemFree(record);
    }
    ExpectNoLeaks();
}

TEST_F(FilesTagsTest, AllTagsAreTheReplyFromOffsetTwelveAsFarAsItIsStatedAndArrived) {
    Connect();
    auto file = Ref("1:DIR/A.JPG");
    const Bytes tags = Words({2}) + Sequence(80);
    Bytes claimsMore = ReplyBytes(kGetTag, 0, tags);
    // The word at offset 0 is the length, which counts 8 bytes of the header plus the payload.
    // Stating 4000 must not make the copy run past the 84 payload bytes that arrived.
    tesselo::protocol::WriteBE32(claimsMore.data(), 0, 4000);
    Bytes claimsLess = ReplyBytes(kGetTag, 0, tags);
    // Here the stated length is the smaller one: 28 less 8 leaves 20 bytes, although more arrived.
    tesselo::protocol::WriteBE32(claimsLess.data(), 0, 8 + 20);
    struct Case {
        Bytes reply;
        Bytes block;
    } cases[] = {
        {ReplyBytes(kGetTag, 0, tags), tags},
        {claimsMore, tags},
        {claimsLess, Slice(tags, 0, 20)},
        {ReplyBytes(kGetTag, 0, Words({0})), Words({0})},
    };
    for (const auto& c : cases) {
        ScriptedReply reply;
        reply.bytes = c.reply;
        reply.announcedSize = static_cast<DWORD>(c.reply.size());
        Device().Push(reply);
        LONG_PTR address = 0;
        ASSERT_EQ(0, control.GetFileTag(Arg(file), -1, &address));
        EXPECT_EQ(0u, BE32At(Writes().back(), 64)) << "-1 asks for tag 0";
        auto* block = reinterpret_cast<BYTE*>(address);
        ASSERT_EQ(c.block.size(), tesselo::platform::TaskMemSize(block));
        // The block is the payload as it came, count word included, with no change of byte order.
        EXPECT_EQ(c.block, Bytes(block, block + c.block.size()));
        CoTaskMemFree(block);
    }
    ExpectNoLeaks();
}

TEST_F(FilesTagsTest, GetFileTagFailuresHandNothingOver) {
    auto file = Ref("1:DIR/A.JPG");
    auto folder = Ref("1:DIR/");
    // A recognizable value that shows whether a failing call wrote to the output.
    LONG_PTR address = 0x5A5A;
    EXPECT_EQ(-100008, control.GetFileTag(Arg(file), 0, &address));
    EXPECT_EQ(-100008, control.GetFileTag(nullptr, 1, &address));
    EXPECT_EQ(-100008, control.GetFileTag(Arg(file), 1, nullptr));
    EXPECT_TRUE(Device().Events().empty());
    Connect();
    // A folder has no file name to send, so the call is refused while connected but before any
    // request.
    EXPECT_EQ(-100008, control.GetFileTag(Arg(folder), 1, &address));
    EXPECT_TRUE(Writes().empty());

    Device().Push(Reply(kGetTag, 3));
    EXPECT_EQ(-101003, control.GetFileTag(Arg(file), 1, &address));
    Device().Push(Reply(kGetTag, 0, Words({0, 0x696D6874, 1})));
    EXPECT_EQ(-100016, control.GetFileTag(Arg(file), 1, &address)) << "the value did not arrive";
    // Kind 8 needs 32 bytes of value, so 31 is one too few.
    Device().Push(Reply(kGetTag, 0, Words({0, 0x696D6874, 8}) + Bytes(31)));
    EXPECT_EQ(-100016, control.GetFileTag(Arg(file), 1, &address));
    Device().Push(Reply(kGetTag, 0));
    EXPECT_EQ(-100016, control.GetFileTag(Arg(file), -1, &address)) << "no tag data at all";
    EXPECT_EQ(0x5A5A, address);

    // For tag 1 the record is 8 + 4 = 12 bytes; for -1 the block is all four payload words, 16
    // bytes. A failed allocation is the one failure here that sets the output to 0, so it is given
    // its marker value again for the next check.
    for (LONG tag : {1, -1}) {
        Device().Push(Reply(kGetTag, 0, Words({0, 0x696D6874, 1, 5})));
        FailTaskAllocationOf(tag == 1 ? 12 : 16);
        EXPECT_EQ(-100009, control.GetFileTag(Arg(file), tag, &address));
        EXPECT_EQ(0, address);
        address = 0x5A5A;
    }
    tesselo::platform::SetAllocationFailure({});
    Device().Push(LinkFailure());
    EXPECT_EQ(-100001, control.GetFileTag(Arg(file), 1, &address));
    EXPECT_FALSE(IsConnected());
    EXPECT_EQ(0x5A5A, address);
    ExpectNoLeaks();
}

TEST_F(FilesTagsTest, SetFileTagSizesItsRequestByTheRecordsKind) {
    Connect();
    auto file = Ref("1:DIR/A.JPG");
    const Bytes sixteen = Sequence(16, 1);
    const Bytes text = Sequence(32, 2);
    // The kind alone decides how many value bytes are read and sent. Kinds 1 and 3 are single
    // numbers whose bytes are reversed for the wire; kinds 7 and 8 are copied unchanged.
    struct Case {
        LONG kind;
        Bytes value;  // as the host record holds it
        Bytes wire;
    } cases[] = {
        {1, {0x04, 0x03, 0x02, 0x01}, {0x01, 0x02, 0x03, 0x04}},
        {3, {0xFF, 0, 0, 0}, {0, 0, 0, 0xFF}},
        {7, sixteen, sixteen},
        {8, text, text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Exactly as long as its kind needs, so a read beyond it would be caught.
        Bytes record = Bytes{0x6E, 0x70, 0x6D, 0x69} + Bytes(4) + c.value;
        // The kind sits at offset 4 in host order, between the tag code and the value.
        std::memcpy(record.data() + 4, &c.kind, 4);
        Device().Push(Reply(kSetTag, 0));
        ASSERT_EQ(
            0, control.SetFileTag(Arg(file), 0x11111111, reinterpret_cast<LONG*>(record.data())));
        EXPECT_EQ(ReplyBytes(kSetTag, 0, Name(1, "DIR/", "A.JPG") + Words({0x696D706E}) + c.wire),
                  Writes().back())
            << "the record's code, not lFeatureType";
    }
    // A 12-byte header, a 52-byte name and the 4-byte code make 68 bytes, to which the value adds
    // 4, 16 or 32.
    EXPECT_EQ(72u, Writes()[0].size());
    EXPECT_EQ(84u, Writes()[2].size());
    EXPECT_EQ(100u, Writes()[3].size());

    Bytes record(12);
    // The feature type is not sent, but 0 is still refused.
    EXPECT_EQ(-100008, control.SetFileTag(Arg(file), 0, reinterpret_cast<LONG*>(record.data())));
    EXPECT_EQ(-100008, control.SetFileTag(Arg(file), 1, nullptr));
    EXPECT_EQ(-100008, control.SetFileTag(nullptr, 1, reinterpret_cast<LONG*>(record.data())));
    auto folder = Ref("1:DIR/");
    EXPECT_EQ(-100008, control.SetFileTag(Arg(folder), 1, reinterpret_cast<LONG*>(record.data())));
    Device().Push(Reply(kSetTag, 3));
    EXPECT_EQ(-101003, control.SetFileTag(Arg(file), 1, reinterpret_cast<LONG*>(record.data())));
    // Four from the loop and one from the call that got result 3; the refused calls wrote nothing.
    EXPECT_EQ(5u, Writes().size());
}

}  // namespace
