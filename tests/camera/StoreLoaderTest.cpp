/*
 * Writes a small folder tree to disk, loads it into a store and asks a camera built on that store
 * what it holds. The fixture gives a test an empty folder of its own and deletes it afterwards.
 * File times are set explicitly, so a date can be checked whether it comes from the picture or
 * from the file system. The loaded store is moved into the camera, so the checks after loading go
 * through camera requests.
 */
#include "CameraTestSupport.h"

#include "camera/Backstore.h"
#include "camera/JpegCodec.h"
#include "camera/JpegWriter.h"
#include "camera/PictureGenerator.h"
#include "camera/StoreLoader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>
#include <utime.h>

namespace lumeno::testing {
namespace {

namespace fs = std::filesystem;

class StoreFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("lumeno-store-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended before TearDown can leave a folder with the same process id and test
        // name; its files would be loaded too.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    void Write(const std::string& relative, const Bytes& bytes,
               std::int64_t modified = kStartSeconds) {
        fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, before utime runs; bytes
        // flushed later would replace the time just set.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        struct utimbuf times {
            static_cast<time_t>(modified), static_cast<time_t>(modified)
        };
        ::utime(path.c_str(), &times);
    }

    fs::path root_;
};

TEST_F(StoreFolder, JpegsBecomePicturesWithTheirOwnDates) {
    CameraDateTime taken{2001, 8, 4, 16, 20, 11};
    Write("DCIM/TRIP/IMG_0001.JPG",
          JpegWriter::Encode(PictureGenerator::Chart(120, 90, 1), 80, taken));
    Write("DCIM/TRIP/IMG_0001.WAV", PictureGenerator::Tone(100, 440));
    // No date is encoded in this picture, so the one expected below, 0x00123199, is the file's
    // modification time.
    Write("DCIM/TRIP/IMG_0002.JPG", JpegWriter::Encode(PictureGenerator::Chart(64, 64, 2), 80),
          CameraDateTime{1999, 12, 31, 23, 0, 0}.ToSeconds());
    Write("DCIM/TRIP/RAW.BKS", Backstore::Encode(PictureGenerator::Chart(30, 20, 3)));
    Write("NOTES.TXT", Bytes{'h', 'i'});
    Write("a very long name.jpeg", Bytes{1});
    Write("TOOLONGFOLDER/X.TXT", Bytes{1});

    std::vector<std::string> skipped;
    auto store = StoreLoader::LoadFolder(root_.string(), 1, &skipped);
    ASSERT_TRUE(store);
    // One comes from the 21-character file name, the other from the folder with a 13-character
    // name.
    EXPECT_EQ(skipped.size(), 2u);
    TestCamera test(CameraProfile::Default(), std::move(*store));

    auto tag = [&](std::string_view path, std::string_view name, const char(&code)[5]) {
        return Word(test.Send(Request(72).Name(1, path, name).U32(FourCc(code))), 24);
    };
    EXPECT_EQ(tag("DCIM/TRIP/", "IMG_0001.JPG", "imwd"), 120u);
    EXPECT_EQ(tag("DCIM/TRIP/", "IMG_0001.JPG", "imht"), 90u);
    // The hex digits read as decimal: month 08, day 04, year 01. The time below is 16, 20, 11 in
    // the same way.
    EXPECT_EQ(tag("DCIM/TRIP/", "IMG_0001.JPG", "date"), 0x00080401u);
    EXPECT_EQ(tag("DCIM/TRIP/", "IMG_0001.JPG", "time"), 0x00162011u);
    EXPECT_EQ(tag("DCIM/TRIP/", "IMG_0001.JPG", "sdss"), 1u);
    EXPECT_EQ(tag("DCIM/TRIP/", "IMG_0002.JPG", "date"), 0x00123199u);
    EXPECT_EQ(tag("DCIM/TRIP/", "RAW.BKS", "imcn"), FourCc("bkst"));
    EXPECT_EQ(tag("", "NOTES.TXT", "imcn"), FourCc("DATA"));

    // The audio note is part of its picture, not a file of its own.
    Bytes listing = test.Send(Request(74).Folder(1, "DCIM/TRIP/"));
    EXPECT_EQ(Word(listing, 12), 3u);
    EXPECT_EQ(
        test.Send(Request(66).Name(1, "DCIM/TRIP/", "IMG_0002.JPG").U32(1).U32(0).U32(0).U32(0))
            .size(),
        40u + 9600);
}

TEST_F(StoreFolder, MissingFolderIsNoStore) {
    EXPECT_FALSE(StoreLoader::LoadFolder((root_ / "absent").string()));
}

}  // namespace
}  // namespace lumeno::testing
