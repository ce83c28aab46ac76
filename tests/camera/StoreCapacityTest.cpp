// The store holds as many files as one whole-store listing carries and a folder as many
// entries as its listing carries; what would not fit is refused as a full store, so that
// every listing the camera gives fits one reply.
#include "CameraTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace lumeno::testing {
namespace {

constexpr std::size_t kMaxReply = 65540;

CameraFile File(std::string_view path, std::size_t index) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07u.JPG", static_cast<unsigned>(index % 10000000));
    CameraFile file;
    file.name = {1, std::string(path), name};
    file.data = {1, 2, 3};
    return file;
}

// Adds files `from` to `to` (not included) to `path`: the index of the first that is refused,
// or `to` when all are stored.
std::size_t AddFiles(FileStore& store, std::string_view path, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (store.AddFile(File(path, i)) != ResultWord::kOk) {
            return i;
        }
    }
    return to;
}

FileStore EmptyStore() {
    FileStore store;
    store.AddDrive(1, false);
    return store;
}

TEST(StoreCapacity, AsManyFilesAsTheWholeStoreListingCarries) {
    FileStore store = EmptyStore();
    ASSERT_EQ(ResultWord::kOk, store.EnsureFolder(1, "A/"));
    ASSERT_EQ(ResultWord::kOk, store.EnsureFolder(1, "B/"));
    ASSERT_EQ(FileStore::kMaxFiles / 2, AddFiles(store, "A/", 0, FileStore::kMaxFiles / 2));
    ASSERT_EQ(FileStore::kMaxFiles,
              AddFiles(store, "B/", FileStore::kMaxFiles / 2, FileStore::kMaxFiles));
    EXPECT_EQ(ResultWord::kStoreFull, store.AddFile(File("B/", FileStore::kMaxFiles)));
    EXPECT_EQ(ResultWord::kOk, store.AddFile(File("A/", 0))) << "a file replaced takes no room";

    TestCamera test(CameraProfile::Default(), std::move(store));
    const Bytes listing = test.Send(Request(64).U32(1).Name(0, "", ""));
    EXPECT_EQ(kOk, ResultOf(listing));
    EXPECT_EQ(FileStore::kMaxFiles, Word(listing, 12));
    EXPECT_LE(listing.size(), kMaxReply);
}

// Files are found by name however the store changed: erasing one file or a whole folder moves
// the others, replacing one keeps its place.
TEST(StoreCapacity, EveryFileIsFoundByNameAfterErasesAndReplacements) {
    FileStore store = EmptyStore();
    ASSERT_EQ(ResultWord::kOk, store.EnsureFolder(1, "A/"));
    ASSERT_EQ(ResultWord::kOk, store.EnsureFolder(1, "B/"));
    ASSERT_EQ(40u, AddFiles(store, "A/", 0, 40));
    ASSERT_EQ(80u, AddFiles(store, "B/", 40, 80));
    ASSERT_EQ(ResultWord::kOk, store.EraseFile(File("A/", 7).name));
    ASSERT_EQ(ResultWord::kOk, store.EraseFolder(1, "B/", true));
    CameraFile replaced = File("A/", 20);
    replaced.data = {9};
    ASSERT_EQ(ResultWord::kOk, store.AddFile(std::move(replaced)));
    ASSERT_EQ(ResultWord::kOk, store.AddFile(File("A/", 7)));
    for (std::size_t i = 0; i < 80; ++i) {
        const CameraFileName name = File(i < 40 ? "A/" : "B/", i).name;
        const CameraFile* found = store.FindFile(name);
        if (i >= 40) {
            EXPECT_EQ(nullptr, found) << i;
            continue;
        }
        ASSERT_NE(nullptr, found) << i;
        EXPECT_EQ(name, found->name);
        const std::vector<std::uint8_t> expected =
            i == 20 ? std::vector<std::uint8_t>{9} : std::vector<std::uint8_t>{1, 2, 3};
        EXPECT_EQ(expected, found->data);
    }
    EXPECT_EQ(40u, store.FileCount());
    EXPECT_EQ(ResultWord::kNotFound, store.EraseFile(File("B/", 41).name));
}

// Folder A/ filled to what its listing carries: past 1,092 files it fills with folders.
FileStore FullFolderStore() {
    FileStore store = EmptyStore();
    store.EnsureFolder(1, "A/");
    constexpr std::size_t kFolders = 280;
    for (std::size_t i = 0; i < kFolders; ++i) {
        char folder[16];
        std::snprintf(folder, sizeof folder, "A/S%03u/", static_cast<unsigned>(i));
        store.CreateFolder(1, folder);
    }
    AddFiles(store, "A/", kFolders, FileStore::kMaxFolderEntries);
    return store;
}

TEST(StoreCapacity, AFolderHoldsWhatItsListingCarries) {
    FileStore store = FullFolderStore();
    ASSERT_EQ(FileStore::kMaxFolderEntries, store.EntryCount(1, "A/"));
    EXPECT_EQ(ResultWord::kStoreFull, store.AddFile(File("A/", FileStore::kMaxFolderEntries)));
    EXPECT_EQ(ResultWord::kStoreFull, store.CreateFolder(1, "A/MORE/"));
    EXPECT_EQ(ResultWord::kOk, store.AddFile(File("A/S000/", 0))) << "other folders have room";
}

TEST(StoreCapacity, AFullFolderIsListedInOneReply) {
    TestCamera test(CameraProfile::Default(), FullFolderStore());
    const Bytes listing = test.Send(Request(74).Folder(1, "A/"));
    EXPECT_EQ(kOk, ResultOf(listing));
    EXPECT_EQ(FileStore::kMaxFolderEntries, Word(listing, 12));
    EXPECT_LE(listing.size(), kMaxReply);
}

}  // namespace
}  // namespace lumeno::testing
