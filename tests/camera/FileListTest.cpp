/*
 * Checks the commands that list, create, erase, group and tag files in the sample store. Requests
 * name a file by drive, a 32-byte path ending in a slash and a 16-byte name. List replies share
 * one layout, a 12-byte header, a count at offset 12 and equal-sized entries from offset 16, which
 * NamesOf walks and the other tests index by hand. Tests that change the store check the result
 * through a later listing or the store itself, so their steps depend on order.
 */
#include "CameraTestSupport.h"

#include <gtest/gtest.h>

namespace lumeno::testing {
namespace {

// Takes the place of the lumeno::testing helper of the same name within these tests. The text must
// fit in `size`, as nothing is cut.
Bytes Field(std::string_view text, std::size_t size) {
    Bytes field(size, 0);
    std::copy(text.begin(), text.end(), field.begin());
    return field;
}

// Builds the integer parts of expected replies, each word big-endian like those in the protocol.
Bytes Words(std::initializer_list<std::uint32_t> words) {
    Bytes bytes;
    for (std::uint32_t word : words) {
        bytes.resize(bytes.size() + 4);
        WriteBE32(bytes.data(), bytes.size() - 4, word);
    }
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// One entry of a file listing, 60 bytes: drive at 0, path at 4, name at 36, size at 52 and flags
// at 56. The offsets used in the tests below come from this layout.
Bytes FileEntry(std::int32_t drive, std::string_view path, std::string_view name,
                std::uint32_t size, std::uint32_t flags) {
    return Concat({Words({static_cast<std::uint32_t>(drive)}), Field(path, 32), Field(name, 16),
                   Words({size, flags})});
}

// `stride` is the size of one entry and `nameOffset` the place of the name within it: 60 and 36
// for file listings, 48 and 0 for folder listings. Pass only a served reply that holds a count,
// because Word gives 0xDEADBEEF for an offset past the end and the loop would take that as the
// number of entries.
std::vector<std::string> NamesOf(const Bytes& listing, std::size_t stride, std::size_t nameOffset,
                                 std::size_t field) {
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < Word(listing, 12); ++i) {
        names.push_back(TextAt(listing, 16 + stride * i + nameOffset, field));
    }
    return names;
}

// The first word selects the whole store; the drive, path and name are then left at zero and
// empty.
Request AllFiles() {
    return Request(64).U32(1).Name(0, "", "");
}

// Drive 2 holds files as well, under SYSTEM/, but they must not appear here. Five entries of 60
// bytes after the first 16 give 316 bytes.
TEST(FileList, WholeStoreListsUserDrivesOnly) {
    TestCamera test;
    Bytes reply = test.Send(AllFiles());
    ASSERT_EQ(reply.size(), 16u + 5 * 60);
    EXPECT_EQ(NamesOf(reply, 60, 36, 16),
              (std::vector<std::string>{"LUMN0001.JPG", "LUMN0002.JPG", "PANO0001.BKS",
                                        "MEMO0001.WAV", "README.TXT"}));
    // Thumbnail, screennail and audio flags of the picture with a sound note.
    EXPECT_EQ(Word(reply, 16 + 60 + 56), 7u);
    EXPECT_EQ(Slice(reply, 16 + 4 * 60, 60), FileEntry(1, "MISC/", "README.TXT", 44, 0));
}

TEST(FileList, OneFileAndItsRefusals) {
    TestCamera test;
    // The first word 0 asks for the one named file. The length is 8 for the rest of the header, 4
    // for the count and 60 for the entry.
    EXPECT_EQ(test.Send(Request(64).U32(0).Name(1, "MISC/", "README.TXT")),
              Concat({HeaderOf(64, kOk, 8 + 64), Words({1}),
                      FileEntry(1, "MISC/", "README.TXT", 44, 0)}));
    EXPECT_EQ(ResultOf(test.Send(Request(64).U32(0).Name(1, "MISC/", "NONE.TXT"))),
              Word16(ResultWord::kNotFound));
    EXPECT_EQ(ResultOf(test.Send(Request(64).U32(2).Name(1, "MISC/", "README.TXT"))),
              Word16(ResultWord::kBadParameter));
    // A path field without its NUL.
    Bytes unterminated = Request(64).U32(0).Name(1, std::string(32, 'A'), "X").Build();
    EXPECT_EQ(ResultOf(test.Send(unterminated)), Word16(ResultWord::kBadParameter));
}

TEST(FileList, FolderListingHasFoldersThenFiles) {
    TestCamera test;
    // A folder's entry in the 48-byte layout: name, then size, date and time, all zero, 16 zero
    // bytes and a flags word with the top bit set. Slicing off the first 16 bytes lets the same
    // tail follow any folder name.
    Bytes folder = Concat({Field("", 16), Words({0, 0, 0}), Bytes(16, 0), Words({0x80000000})});
    Bytes root = test.Send(Request(74).Folder(1, ""));
    EXPECT_EQ(root, Concat({HeaderOf(74, kOk, 8 + 4 + 96), Words({2}),
                            Concat({Field("DCIM", 16), Slice(folder, 16, 32)}),
                            Concat({Field("MISC", 16), Slice(folder, 16, 32)})}));
    Bytes misc = test.Send(Request(74).Folder(1, "MISC/"));
    // A file uses the same layout with real values: 12044 bytes, 18 May 2004, 09:30:00, and flags
    // without the folder bit.
    EXPECT_EQ(Slice(misc, 16, 48),
              Concat({Field("MEMO0001.WAV", 16), Words({12044, 0x00051804, 0x00093000}),
                      Bytes(16, 0), Words({0})}));
    // Drive 2 is left out of the whole-store listing but can still be listed when it is named.
    EXPECT_EQ(NamesOf(test.Send(Request(74).Folder(2, "SYSTEM/")), 48, 0, 16).size(), 4u);
    EXPECT_EQ(ResultOf(test.Send(Request(74).Folder(1, "NONE/"))), Word16(ResultWord::kNotFound));
    EXPECT_EQ(ResultOf(test.Send(Request(74).Folder(9, ""))), Word16(ResultWord::kNotFound));
}

TEST(FileList, FoldersAreNamedFromTheRoot) {
    TestCamera test;
    Bytes reply = test.Send(Request(81));
    // Paths here begin with a slash and have none at the end, the reverse of the form requests
    // use. Each entry is a drive word and a 32-byte path, 36 bytes in all.
    EXPECT_EQ(reply,
              Concat({HeaderOf(81, kOk, 8 + 4 + 3 * 36), Words({3}), Words({1}), Field("/DCIM", 32),
                      Words({1}), Field("/DCIM/100LUMNO", 32), Words({1}), Field("/MISC", 32)}));
}

TEST(FileList, NewFilesAreListedOnce) {
    TestCamera test;
    // The files the store starts with do not count as new, so a fresh camera reports none.
    EXPECT_EQ(test.Send(Request(65)), Concat({HeaderOf(65, kOk, 12), Words({0})}));
    test.Send(Request(48).U32(0));
    Bytes fresh = test.Send(Request(65));
    ASSERT_EQ(Word(fresh, 12), 1u);
    EXPECT_EQ(TextAt(fresh, 16 + 4, 32), "DCIM/100LUMNO/");
    EXPECT_EQ(TextAt(fresh, 16 + 36, 16), "LUMN0003.JPG");
    // Bit 8 of the flags marks a new file. It is still set in the report that announces the
    // picture and is cleared by it.
    EXPECT_EQ(Word(fresh, 16 + 56) & 8u, 8u);
    EXPECT_EQ(Word(test.Send(Request(65)), 12), 0u);
    // The store now holds six files, so index 5 is the last entry, and its new bit must be gone.
    EXPECT_EQ(Word(test.Send(AllFiles()), 16 + 5 * 60 + 56) & 8u, 0u);
}

TEST(FileList, CreateFolder) {
    // A path must end in a slash, must not be the root, and its parent must exist: "A/B/" fails
    // because there is no "A/". An eight-character name such as 101LUMNO is accepted, while the
    // nine of ABCDEFGHI are refused.
    const std::pair<Request, ResultWord> cases[] = {
        {Request(69).Folder(1, "NEW/"), ResultWord::kOk},
        {Request(69).Folder(1, "DCIM/101LUMNO/"), ResultWord::kOk},
        {Request(69).Folder(1, "MISC/"), ResultWord::kAlreadyExists},
        {Request(69).Folder(1, "A/B/"), ResultWord::kNotFound},
        {Request(69).Folder(1, "NEW"), ResultWord::kBadParameter},
        {Request(69).Folder(1, ""), ResultWord::kBadParameter},
        {Request(69).Folder(1, "ABCDEFGHI/"), ResultWord::kBadParameter},
        {Request(69).Folder(3, "NEW/"), ResultWord::kNotFound},
    };
    for (const auto& [request, result] : cases) {
        TestCamera test;
        EXPECT_EQ(ResultOf(test.Send(request)), Word16(result));
    }
    TestCamera test;
    test.Send(Request(69).Folder(1, "NEW/"));
    // The new folder must show up in the root listing, after the two that were there.
    EXPECT_EQ(NamesOf(test.Send(Request(74).Folder(1, "")), 48, 0, 16),
              (std::vector<std::string>{"DCIM", "MISC", "NEW"}));
}

TEST(FileList, EraseFilesAndFolders) {
    TestCamera test;
    EXPECT_EQ(test.Send(Request(67).Name(1, "MISC/", "README.TXT")), HeaderOf(67, kOk));
    EXPECT_EQ(
        ResultOf(test.Send(Request(66).Name(1, "MISC/", "README.TXT").U32(0).U32(0).U32(0).U32(0))),
        Word16(ResultWord::kNotFound));
    EXPECT_EQ(ResultOf(test.Send(Request(67).Name(1, "MISC/", "README.TXT"))),
              Word16(ResultWord::kNotFound));
    EXPECT_EQ(ResultOf(test.Send(Request(67).Name(1, "MISC/", ""))),
              Word16(ResultWord::kBadParameter));

    // Command 82 removes a folder only when it is empty, while 80 removes it with its contents.
    // README.TXT is already gone at this point, so MEMO0001.WAV is what keeps MISC/ from being
    // empty.
    EXPECT_EQ(ResultOf(test.Send(Request(82).Folder(1, "MISC/"))), Word16(ResultWord::kNotEmpty));
    EXPECT_EQ(test.Send(Request(80).Folder(1, "MISC/")), HeaderOf(80, kOk));
    // Of five files, one was erased by name and one went with its folder, which leaves 3. The
    // folder list falls from 3 to 2 in the same way.
    EXPECT_EQ(Word(test.Send(AllFiles()), 12), 3u);
    EXPECT_EQ(Word(test.Send(Request(81)), 12), 2u);

    test.Send(Request(69).Folder(1, "EMPTY/"));
    EXPECT_EQ(test.Send(Request(82).Folder(1, "EMPTY/")), HeaderOf(82, kOk));
    // The root cannot be erased, even though an empty path is valid for listing.
    EXPECT_EQ(ResultOf(test.Send(Request(82).Folder(1, ""))), Word16(ResultWord::kBadParameter));
    EXPECT_EQ(ResultOf(test.Send(Request(80).Folder(1, "NONE/"))), Word16(ResultWord::kNotFound));
}

// A group request holds a 16-byte name, a count and 52 bytes for each member (4 + 32 + 16). The
// count must agree with the bytes that arrived. 0x40000000 is chosen with care: times 52 it is 13
// times 2 to the 32nd, which wraps to 0 in 32 bits and would then match a request with no members.
TEST(FileList, Groups) {
    TestCamera test;
    Request trip = Request(70)
                       .Text("TRIP", 16)
                       .U32(2)
                       .Name(1, "DCIM/100LUMNO/", "LUMN0001.JPG")
                       .Name(1, "MISC/", "README.TXT");
    EXPECT_EQ(test.Send(trip), HeaderOf(70, kOk));
    ASSERT_EQ(test.camera.Store().Groups().at("TRIP").size(), 2u);
    EXPECT_EQ(ResultOf(test.Send(trip)), Word16(ResultWord::kAlreadyExists));
    // A group without members is allowed; only an empty group name is refused.
    EXPECT_EQ(test.Send(Request(70).Text("NONE", 16).U32(0)), HeaderOf(70, kOk));
    EXPECT_EQ(ResultOf(test.Send(Request(70).Text("LOST", 16).U32(1).Name(1, "MISC/", "NONE.TXT"))),
              Word16(ResultWord::kNotFound));
    EXPECT_EQ(ResultOf(test.Send(Request(70).Text("", 16).U32(0))),
              Word16(ResultWord::kBadParameter));
    // A count that does not match the members that arrived.
    EXPECT_EQ(ResultOf(test.Send(Request(70).Text("BIG", 16).U32(0x40000000))),
              Word16(ResultWord::kBadLength));

    test.Send(Request(67).Name(1, "MISC/", "README.TXT"));
    // Erasing a file also takes it out of the groups that listed it, so no member points to a
    // missing file.
    EXPECT_EQ(test.camera.Store().Groups().at("TRIP").size(), 1u);
}

TEST(FileTags, AllTagsOfAFile) {
    TestCamera test;
    // Tag 0 asks for all tags of the file.
    Bytes reply = test.Send(Request(72).Name(1, "MISC/", "README.TXT").U32(0));
    Bytes expected = Concat({HeaderOf(72, kOk, 8 + 4 + 7 * 40), Words({7})});
    const std::pair<std::uint32_t, std::uint32_t> tags[] = {
        {FourCc("imcn"), FourCc("DATA")},
        {FourCc("imwd"), 0},
        {FourCc("imht"), 0},
        {FourCc("impn"), 0},
        {FourCc("date"), 0x00050104},
        {FourCc("time"), 0x00080000},
        {FourCc("sdss"), 0},
    };
    for (const auto& [tag, value] : tags) {
        // Each tag takes 40 bytes: its code, a word that is 1 for integers, the value and 28 zero
        // bytes. Seven of them make the 7 * 40 in the header's length.
        expected = Concat({expected, Words({tag, 1, value}), Bytes(28, 0)});
    }
    EXPECT_EQ(reply, expected);
}

TEST(FileTags, OneTagOfAPicture) {
    const std::pair<std::uint32_t, std::uint32_t> tags[] = {
        {FourCc("imcn"), FourCc("JPEG")},
        {FourCc("imwd"), 320},
        {FourCc("imht"), 240},
        {FourCc("impn"), 1},
        {FourCc("date"), 0x00051704},
        {FourCc("time"), 0x00101630},
        {FourCc("sdss"), 1},
    };
    TestCamera test;
    for (const auto& [tag, value] : tags) {
        // Asking for one tag gives the same layout with a count of 1, so the length is 8 + 4 + 40
        // = 52.
        Bytes reply = test.Send(Request(72).Name(1, "DCIM/100LUMNO/", "LUMN0002.JPG").U32(tag));
        EXPECT_EQ(reply, Concat({HeaderOf(72, kOk, 52), Words({1, tag, 1, value}), Bytes(28, 0)}));
    }
    EXPECT_EQ(ResultOf(test.Send(Request(72).Name(1, "MISC/", "README.TXT").U32(FourCc("none")))),
              Word16(ResultWord::kNotFound));
}

TEST(FileTags, SetTags) {
    // A tag the file does not have yet, such as "note", is created by setting it. The image width
    // is fixed, the date does not take a text, and tag 0, which means all tags when reading,
    // cannot be written. One word too many is refused by length.
    const std::pair<Request, ResultWord> cases[] = {
        {Request(73).Name(1, "MISC/", "README.TXT").U32(FourCc("sdss")).U32(1), ResultWord::kOk},
        {Request(73).Name(1, "MISC/", "README.TXT").U32(FourCc("note")).Text("holiday", 32),
         ResultWord::kOk},
        {Request(73).Name(1, "MISC/", "README.TXT").U32(FourCc("imwd")).U32(9),
         ResultWord::kReadOnly},
        {Request(73).Name(1, "MISC/", "README.TXT").U32(FourCc("date")).Text("x", 32),
         ResultWord::kBadParameter},
        {Request(73).Name(1, "MISC/", "README.TXT").U32(0).U32(1), ResultWord::kBadParameter},
        {Request(73).Name(1, "MISC/", "NONE.TXT").U32(FourCc("sdss")).U32(1),
         ResultWord::kNotFound},
        {Request(73).Name(1, "MISC/", "README.TXT").U32(FourCc("sdss")).U32(1).U32(1),
         ResultWord::kBadLength},
    };
    for (const auto& [request, result] : cases) {
        TestCamera test;
        EXPECT_EQ(ResultOf(test.Send(request)), Word16(result));
    }
    TestCamera test;
    test.Send(Request(73).Name(1, "MISC/", "README.TXT").U32(FourCc("note")).Text("holiday", 32));
    // A text tag has 8 in its second word where an integer has 1, and its text fills all 32 value
    // bytes.
    EXPECT_EQ(test.Send(Request(72).Name(1, "MISC/", "README.TXT").U32(FourCc("note"))),
              Concat({HeaderOf(72, kOk, 52), Words({1, FourCc("note"), 8}), Field("holiday", 32)}));
    // The new tag joins the seven the file already had.
    EXPECT_EQ(Word(test.Send(Request(72).Name(1, "MISC/", "README.TXT").U32(0)), 12), 8u);
}

}  // namespace
}  // namespace lumeno::testing
