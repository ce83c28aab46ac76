/*
 * Tests the three ways of listing the camera: one folder, the whole camera and the new files. The
 * tests script the raw entries, call the control, and compare the returned references as
 * "drive:path" texts. A whole-camera listing asks for all files first and all folders second, then
 * builds its answer from both replies, so ListCamera queues them in that order. After a failure
 * the host must be left with a count of 0 and no list.
 */
#include "FilesTestSupport.h"

using namespace tesselo::testing;

namespace {

constexpr WORD kAllFiles = 64;
constexpr WORD kNewFiles = 65;
constexpr WORD kFolderList = 74;
constexpr WORD kFolders = 81;

// A 48-byte entry: 16 for the name, 28 of filler and a flag word. Only the top bit marks a folder,
// so the file case sets all the other bits to prove they are ignored. The 0xEE filler follows the
// name directly, so reading past a name of 16 letters, which has no ending zero, would spoil its
// text.
Bytes FolderListEntry(const std::string& name, bool folder) {
    return Text(name, 16) + Repeat(0xEE, 28) + Words({folder ? 0x80000000u : 0x7FFFFFFFu});
}
Bytes FolderEntry(std::uint32_t drive, const std::string& path) {
    return Words({drive}) + Text(path, 32);
}

class FilesListingTest : public FilesFixture {
  protected:
    // Both start at -1, so a test can tell a value the method set to 0 from one it never touched.
    LONG count = -1;
    LONG_PTR list = -1;

    // The null folder asks for the whole camera. The files reply must be queued first, since that
    // request is sent first.
    std::vector<std::string> ListCamera(const Bytes& files, const Bytes& folders) {
        Device().Push(Reply(kAllFiles, 0, files));
        Device().Push(Reply(kFolders, 0, folders));
        EXPECT_EQ(0, control.GetFileList(nullptr, &count, &list));
        return TakeTexts(list, count);
    }
};

TEST_F(FilesListingTest, FolderListSendsDriveAndPathAndMarksFolders) {
    Connect();
    // The reference names a file, yet only its folder part, "DIR/", decides what is listed.
    auto folder = Ref("1:DIR/FILE.TXT");
    Device().Push(Reply(kFolderList, 0,
                        List(4, FolderListEntry("SUB", true) + FolderListEntry("FILE.TXT", false) +
                                    FolderListEntry("ABCDEFGHIJKLMNO", true) +
                                    FolderListEntry("ABCDEFGHIJKLMNOP", true))));
    ASSERT_EQ(0, control.GetFileList(Arg(folder), &count, &list));

    ASSERT_EQ(1u, Writes().size());
    EXPECT_EQ(ReplyBytes(kFolderList, 0, Words({1}) + Text("DIR/", 32)), Writes()[0])
        << "48 bytes: the name is not sent";
    ASSERT_EQ(4, count);
    // The array is one task memory block with exactly one 68-byte reference per entry, 272 bytes
    // for these four.
    EXPECT_EQ(4 * sizeof(HostFileRef),
              tesselo::platform::TaskMemSize(reinterpret_cast<void*>(list)));
    EXPECT_EQ(1, reinterpret_cast<const HostFileRef*>(list)[0].drive);
    // Names that fill their field still get their "/".
    EXPECT_EQ((std::vector<std::string>{"1:DIR/SUB/", "1:DIR/FILE.TXT", "1:DIR/ABCDEFGHIJKLMNO/",
                                        "1:DIR/ABCDEFGHIJKLMNOP/"}),
              TakeTexts(list, count));
    ExpectNoLeaks();
}

TEST_F(FilesListingTest, FolderCountsAreCutToWhatArrived) {
    Connect();
    auto folder = Ref("2:");
    // The stated count is only an upper limit. In the last case it says 5, but 2 * 48 + 47 bytes
    // arrived, one byte short of a third entry, so 2 are returned. An empty result hands over no
    // block at all.
    struct Case {
        Bytes payload;
        LONG count;
    } cases[] = {
        {{}, 0},  // length field 8
        {List(0), 0},
        {List(0xFFFFFFFF, FolderListEntry("A", false)), 0},  // negative: empty
        {List(5, FolderListEntry("A", false) + FolderListEntry("B", true) + Bytes(47)), 2},
    };
    for (const auto& c : cases) {
        Device().Push(Reply(kFolderList, 0, c.payload));
        ASSERT_EQ(0, control.GetFileList(Arg(folder), &count, &list));
        EXPECT_EQ(c.count, count);
        if (c.count == 0) {
            EXPECT_EQ(0, list);
        } else {
            EXPECT_EQ((std::vector<std::string>{"2:A", "2:B/"}), TakeTexts(list, count));
        }
    }
    ExpectNoLeaks();
}

TEST_F(FilesListingTest, WholeCameraListsTopFoldersThenFoldersThenFiles) {
    // The answer has three parts: top folders, then the reported folders, then the files. Top
    // folders are the first path part of each file, then of each folder, kept once per drive even
    // when others come in between. A file in the root yields the top folder "0:/". For the
    // reported folders a leading "/" is dropped and a closing one added, so "/DIR" becomes
    // "0:DIR/", and it appears again even if it is already among the top folders.
    struct Case {
        const char* what;
        Bytes files;
        Bytes folders;
        std::vector<std::string> texts;
    } cases[] = {
        {"two files under one top folder",
         List(2, FileEntry(0, "DIR/A/", "X.JPG") + FileEntry(0, "DIR/B/", "Y.JPG")),
         List(0),
         {"0:DIR/", "0:DIR/A/X.JPG", "0:DIR/B/Y.JPG"}},
        {"a file in the root", List(1, FileEntry(0, "", "X.JPG")), {}, {"0:/", "0:X.JPG"}},
        {"a folder below a top folder",
         {},
         List(1, FolderEntry(0, "/DIR/SUB")),
         {"0:DIR/", "0:DIR/SUB/"}},
        {"a top folder is listed twice",
         List(0),
         List(1, FolderEntry(0, "/DIR")),
         {"0:DIR/", "0:DIR/"}},
        {"the same folder on two drives",
         List(2, FileEntry(0, "DIR/", "X.JPG") + FileEntry(1, "DIR/", "Y.JPG")),
         List(0),
         {"0:DIR/", "1:DIR/", "0:DIR/X.JPG", "1:DIR/Y.JPG"}},
        {"files' top folders come first",
         List(1, FileEntry(0, "B/", "X.JPG")),
         List(2, FolderEntry(0, "/A/S/") + FolderEntry(3, "C/D/")),
         {"0:B/", "0:A/", "3:C/", "0:A/S/", "3:C/D/", "0:B/X.JPG"}},
        {"a top folder met again after others",
         List(3, FileEntry(0, "A/", "X.JPG") + FileEntry(0, "B/", "Y.JPG") +
                     FileEntry(0, "A/S/", "Z.JPG")),
         List(2, FolderEntry(0, "/B/T") + FolderEntry(0, "/A")),
         {"0:A/", "0:B/", "0:B/T/", "0:A/", "0:A/X.JPG", "0:B/Y.JPG", "0:A/S/Z.JPG"}},
        {"nothing at all", List(0), List(0), {}},
    };
    Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Device().ClearEvents();
        EXPECT_EQ(c.texts, ListCamera(c.files, c.folders));
        ASSERT_EQ(2u, Writes().size());
        // The word 1 with a blank name asks for all files; the request for a single file's size
        // sends 0 and the real name.
        EXPECT_EQ(ReplyBytes(kAllFiles, 0, Words({1}) + Bytes(52)), Writes()[0]);
        EXPECT_EQ(ReplyBytes(kFolders, 0), Writes()[1]);
    }
    ExpectNoLeaks();
}

TEST_F(FilesListingTest, WholeCameraKeepsAtMostOneHundredTopFolders) {
    Bytes files;
    // Each of the 101 files has its own top folder, F100 to F200, one more than is kept. F200 is
    // left out, and so is the top folder of EXTRA. The files and the reported folder are not
    // limited: 100 + 1 + 101 = 202 entries.
    for (int i = 0; i < 101; ++i) {
        files = files + FileEntry(0, "F" + std::to_string(100 + i) + "/", "X.JPG");
    }
    Connect();
    auto texts = ListCamera(List(101, files), List(1, FolderEntry(0, "/EXTRA")));
    ASSERT_EQ(100u + 1 + 101, texts.size());
    EXPECT_EQ("0:F100/", texts[0]);
    EXPECT_EQ("0:F199/", texts[99]);
    EXPECT_EQ("0:EXTRA/", texts[100]) << "the folder itself, its top folder left out";
    EXPECT_EQ("0:F100/X.JPG", texts[101]);
    EXPECT_EQ("0:F200/X.JPG", texts[201]);
    ExpectNoLeaks();
}

TEST_F(FilesListingTest, FolderPathsThatFillTheirFieldStayWithinTheRecord) {
    // All 32 bytes are letters, with no ending zero, so the length of the field is the only thing
    // that ends this path.
    const std::string full(32, 'A');
    Bytes folders = Words({7}) + Bytes(full.begin(), full.end()) + Words({7}) +
                    Text("/" + std::string(31, 'B'), 32);
    Connect();
    auto texts = ListCamera(List(0), List(2, folders));
    // The first path fills its field, so the folder itself is listed without a closing "/", though
    // its top folder entry has one. The second loses its leading "/", and the 31 letters left have
    // room for the closing one.
    EXPECT_EQ((std::vector<std::string>{"7:" + full + "/", "7:" + std::string(31, 'B') + "/",
                                        "7:" + full, "7:" + std::string(31, 'B') + "/"}),
              texts);
    ExpectNoLeaks();
}

TEST_F(FilesListingTest, NewFilesAreListedInTheCamerasOrder) {
    Connect();
    // A reply without any payload counts as an empty list, not as an error.
    Device().Push(Reply(kNewFiles, 0));
    ASSERT_EQ(0, control.GetNewFileList(&count, &list));
    EXPECT_EQ(0, count);
    EXPECT_EQ(0, list);
    Device().Push(
        Reply(kNewFiles, 0, List(2, FileEntry(1, "DCIM/", "B.JPG") + FileEntry(2, "", "A.WAV"))));
    ASSERT_EQ(0, control.GetNewFileList(&count, &list));
    // Unlike the whole-camera listing, no top folders are added.
    EXPECT_EQ((std::vector<std::string>{"1:DCIM/B.JPG", "2:A.WAV"}), TakeTexts(list, count));
    EXPECT_EQ(ReplyBytes(kNewFiles, 0), Writes().back()) << "header only";
    ExpectNoLeaks();
}

TEST_F(FilesListingTest, FailuresLeaveNoListForTheHost) {
    auto folder = Ref("1:DIR/");
    auto badFolder = Ref("1:DIR/A.B.C");
    EXPECT_EQ(-100008, control.GetFileList(Arg(folder), nullptr, &list));
    EXPECT_EQ(-100008, control.GetNewFileList(&count, nullptr));
    EXPECT_EQ(0u, Count(DeviceEvent::Kind::Open)) << "no connection for a bad argument";

    // An allocation is made to fail by its size: 68 bytes is one reference and 2 * 68 is the
    // answer of one top folder and one file. The working array case queues no folders reply,
    // because the call must stop before asking for the folders.
    struct Case {
        const char* what;
        std::vector<ScriptedReply> replies;
        std::function<void()> arrange;
        LONG* folder;
        LONG status;
        bool connected;
    } cases[] = {
        {"result word", {Reply(kAllFiles, 3)}, {}, nullptr, -101003, true},
        {"link fails on the folders",
         {Reply(kAllFiles, 0, List(1, FileEntry(0, "D/", "X"))), LinkFailure()},
         {},
         nullptr,
         -100001,
         false},
        {"result word on the folders",
         {Reply(kAllFiles, 0, List(1, FileEntry(0, "D/", "X"))), Reply(kFolders, 5)},
         {},
         nullptr,
         -101005,
         true},
        {"working array",
         {Reply(kAllFiles, 0, List(1, FileEntry(0, "D/", "X")))},
         [] { FailTaskAllocationOf(68); },
         nullptr,
         -100009,
         true},
        {"answer array",
         {Reply(kAllFiles, 0, List(1, FileEntry(0, "D/", "X"))), Reply(kFolders, 0, List(0))},
         [] { FailTaskAllocationOf(2 * 68); },
         nullptr,
         -100009,
         true},
        {"folder array",
         {Reply(kFolderList, 0, List(1, FolderListEntry("A", false)))},
         [] { FailTaskAllocationOf(68); },
         Arg(folder),
         -100009,
         true},
        {"refused folder", {}, {}, Arg(badFolder), -100008, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!IsConnected()) {
            Connect();
        }
        for (auto& reply : c.replies) {
            Device().Push(reply);
        }
        // Set up after connecting and just before the call, so that the failing size is met inside
        // GetFileList.
        if (c.arrange) {
            c.arrange();
        }
        // Set back to -1 for each case, so the zeros checked below must come from this call.
        count = -1;
        list = -1;
        EXPECT_EQ(c.status, control.GetFileList(c.folder, &count, &list));
        tesselo::platform::SetAllocationFailure({});
        EXPECT_EQ(0, count);
        EXPECT_EQ(0, list);
        EXPECT_EQ(c.connected, IsConnected());
        // Checks that the call went exactly as far as the case expects and left no scripted reply
        // unused.
        EXPECT_EQ(0u, Device().Pending());
        ExpectNoLeaks();
    }
    Device().Push(LinkFailure());
    EXPECT_EQ(-100001, control.GetNewFileList(&count, &list));
    EXPECT_EQ(0, list);
    EXPECT_FALSE(IsConnected());
}

}  // namespace
