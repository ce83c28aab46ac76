// The camera's file store through the component: listings, every data type of a download,
// folders, groups, tags, and transfers that the user cancels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FakeIndicator.h"
#include "MethodsE2eTest.h"
#include "camera/PictureGenerator.h"
#include "camera/Thumbnail.h"
#include "control/HostProxy.h"
#include "files/HostFileInfo.h"
#include "progress/ProgressBar.h"

namespace lumeno::testing {
namespace {

using namespace tesselo::protocol;
using tesselo::files::HostFileInfo;
using tesselo::records::FeatureValue;
using tesselo::records::HostFileRef;
using tesselo::testing::FakeIndicator;

// Files of the sample store that the tests know in detail: the first is 320 by 240 and has no
// audio note, the second has one, and the panorama is 200 by 75.
constexpr char kFirst[] = "1:DCIM/100LUMNO/LUMN0001.JPG";
constexpr char kWithAudio[] = "1:DCIM/100LUMNO/LUMN0002.JPG";
constexpr char kPanorama[] = "1:DCIM/100LUMNO/PANO0001.BKS";
constexpr char kReadme[] = "1:MISC/README.TXT";

// Reads the camera's big-endian numbers, giving 0 past the end. Each byte is widened to DWORD
// first, as a shift by 24 of a promoted byte from 0x80 up would overflow a signed int.
DWORD BE32(const std::vector<BYTE>& bytes, size_t offset) {
    return offset + 4 <= bytes.size()
               ? (DWORD{bytes[offset]} << 24) | (DWORD{bytes[offset + 1]} << 16) |
                     (DWORD{bytes[offset + 2]} << 8) | bytes[offset + 3]
               : 0;
}
// The counterpart of BE32 for structures that the component built in the host's own byte order.
// Past the end it gives zeros, so tests that expect zeros must check the size before.
template <typename T>
T Host(const std::vector<BYTE>& bytes, size_t offset) {
    T value{};
    if (offset + sizeof value <= bytes.size()) {
        std::memcpy(&value, bytes.data() + offset, sizeof value);
    }
    return value;
}

// The host's side of the backstore conversion: it decodes the camera's raw picture format
// (camera/README.md) and answers with the bare pixels, red, green, blue from the top row.
class BackstoreProxy : public IQRVControlProxy {
  public:
    struct Picture {
        DWORD width = 0;
        DWORD height = 0;
    };
    // One entry for each conversion that succeeded, so its length also tells whether the component
    // called the proxy at all.
    std::vector<Picture> pictures;

    LONG ConvertData(LONG wanted, HGLOBAL data, LONG given, LONG_PTR* converted,
                     LONG reserved) override {
        EXPECT_EQ(Code("JPEG"), wanted);
        EXPECT_EQ(Code("bkst"), given);
        EXPECT_EQ(-1, reserved);
        // The proxy owns the block it is given and takes its bytes here. The tests count live
        // global blocks to see that none is left over.
        std::vector<BYTE> bytes = TakeGlobal(reinterpret_cast<LONG_PTR>(data));
        constexpr size_t kHeader = 16;
        // The length is tested first, so the header's bytes are not read from a block too short to
        // have them.
        if (bytes.size() < kHeader || std::memcmp(bytes.data(), "bkst", 4) != 0 || bytes[4] != 0 ||
            bytes[5] != 1 || bytes[6] != 0 || bytes[7] != 1) {
            return -1;
        }
        const Picture picture{BE32(bytes, 8), BE32(bytes, 12)};
        // The data must match the stated size exactly. For 200 by 75 that is 16 + 3 * 200 * 75 =
        // 45,016 bytes.
        if (bytes.size() != kHeader + size_t{3} * picture.width * picture.height) {
            return -1;
        }
        pictures.push_back(picture);
        // A movable block has no address until it is locked, hence the lock around the copy. The
        // caller owns it from here on; the 16 header bytes are left out.
        HGLOBAL pixels = GlobalAlloc(GHND, bytes.size() - kHeader);
        std::memcpy(GlobalLock(pixels), bytes.data() + kHeader, bytes.size() - kHeader);
        GlobalUnlock(pixels);
        *converted = reinterpret_cast<LONG_PTR>(pixels);
        return 0;
    }
    // The cast to the interface comes first, so that the pointer handed over as LONG* is the
    // interface's own address, which is what the component has to get back.
    LONG* AsArgument() { return reinterpret_cast<LONG*>(static_cast<IQRVControlProxy*>(this)); }
};

class FilesE2eTest : public MethodsE2eTest {
  protected:
    // Kept apart from the fixture's setup, because some tests need to see what happens without a
    // proxy.
    void UseProxy() { control.Initialize(proxy.AsArgument()); }
    // Connects with the proxy set, the search stepping the indicator, and makes the next
    // step of the transfer the user's cancel: the steps the search took.
    size_t ConnectWithIndicator(FakeIndicator& indicator) {
        UseProxy();
        EXPECT_EQ(kStatusOk, control.Connect(TRUE));
        // Counted after the connection is made and before the cancel is armed, so the tests can
        // tell the transfer's steps from the search's.
        const size_t searchSteps = indicator.Count(tesselo::testing::kIndicatorStepIt);
        indicator.CancelAt(tesselo::testing::kIndicatorStepIt, 1);
        return searchSteps;
    }
    BackstoreProxy proxy;
};

TEST_P(FilesE2eTest, TheWholeCameraListingHoldsTheSampleStore) {
    // The two top folders come twice: once as top folders and again in the list of all folders
    // that follows.
    const std::vector<std::string> expected = {
        "1:DCIM/", "1:MISC/",  "1:DCIM/", "1:DCIM/100LUMNO/",    "1:MISC/",
        kFirst,    kWithAudio, kPanorama, "1:MISC/MEMO0001.WAV", kReadme};
    EXPECT_EQ(expected, List("")) << "top folders, folders, then files; no system drive";
}

TEST_P(FilesE2eTest, FolderListingsFollowUploadsAndErases) {
    const std::vector<std::string> pictures = {kFirst, kWithAudio, kPanorama};
    EXPECT_EQ(pictures, List("1:DCIM/100LUMNO/"));
    // Naming a file is the same as naming its folder: the listing also has the file's neighbours.
    EXPECT_EQ(pictures, List(kFirst)) << "a file's reference lists its folder";
    EXPECT_EQ(std::vector<std::string>{"1:DCIM/100LUMNO/"}, List("1:DCIM/"));

    ASSERT_EQ(kStatusOk, Upload("1:MISC/NOTE.TXT", {'h', 'e', 'l', 'l', 'o'}));
    // The uploaded file stands behind the older ones, and README.TXT stays ahead of it, so the
    // order is not alphabetical.
    const std::vector<std::string> withNote = {"1:MISC/MEMO0001.WAV", kReadme, "1:MISC/NOTE.TXT"};
    EXPECT_EQ(withNote, List("1:MISC/"));
    const std::vector<std::string> whole = List("");
    EXPECT_EQ(1, std::count(whole.begin(), whole.end(), "1:MISC/NOTE.TXT"));

    HostFileRef note = Ref("1:MISC/NOTE.TXT");
    // The same reference is used afterwards for the file's information, which must then fail as
    // for a file that was never there.
    ASSERT_EQ(kStatusOk, control.EraseFile(Address(&note)));
    const std::vector<std::string> without = {"1:MISC/MEMO0001.WAV", kReadme};
    EXPECT_EQ(without, List("1:MISC/"));
    HostFileInfo info{};
    EXPECT_EQ(kCameraNoSuchFile, control.GetFileInfo(Address(&note), Address(&info)));
}

TEST_P(FilesE2eTest, AFileDownloadsAsStored) {
    const Data readme = Get(kFile, kReadme);
    ASSERT_EQ(kStatusOk, readme.status);
    // The line end is two bytes, so 44 arrive in all. A conversion of line ends on the way would
    // break both checks.
    const std::string text = "Sample store of the Lumeno virtual camera.\r\n";
    EXPECT_EQ(std::vector<BYTE>(text.begin(), text.end()), readme.bytes);
    EXPECT_EQ(static_cast<LONG>(text.size()), readme.size);
}

TEST_P(FilesE2eTest, ABackstoreFileReachesTheHostThroughItsProxy) {
    // Has to run before UseProxy. The refused request must also leave no global block behind,
    // which the next line checks.
    EXPECT_EQ(kStatusInvalidArgument, Get(Code("bkst"), kPanorama).status) << "no proxy";
    EXPECT_EQ(0u, tesselo::platform::LiveGlobalBlocks());
    UseProxy();
    const Data converted = Get(Code("bkst"), kPanorama);
    ASSERT_EQ(kStatusOk, converted.status);
    // The size is that of the camera's data, 45,016 bytes, while the converted block holds the
    // 45,000 bytes of pixels without the header.
    EXPECT_EQ(16 + 3 * 200 * 75, converted.size) << "the size before conversion";
    ASSERT_EQ(1u, proxy.pictures.size());
    EXPECT_EQ(200u, proxy.pictures[0].width);
    EXPECT_EQ(75u, proxy.pictures[0].height);
    // Compares against the picture generated afresh, so both the transfer and the order of the
    // pixels are covered.
    EXPECT_EQ(PictureGenerator::Chart(200, 75, 3).pixels, converted.bytes)
        << "the picture the sample store was made from";
    EXPECT_EQ(0u, tesselo::platform::LiveGlobalBlocks());
}

// JFIF's full-range conversion, in floating point: the component's bitmap may differ from
// it by rounding only.
void ExpectPixel(const std::vector<BYTE>& groups, const std::vector<BYTE>& bitmap, int x, int y) {
    constexpr int kWidth = 80;
    constexpr int kHeight = 60;
    // 80 pixels of 3 bytes make 240, already a multiple of 4, so the bitmap's rows have no
    // padding.
    constexpr int kStride = 240;
    // Two neighbouring pixels share a group of 4 bytes: Cb, the left luma, Cr, the right luma. For
    // pixel 41, 17 this is (17 * 40 + 20) * 4 = 2800, with its own luma at 2803.
    const size_t group = (static_cast<size_t>(y) * kWidth / 2 + x / 2) * 4;
    const double cb = groups[group] - 128.0;
    const double luma = groups[group + 1 + 2 * (x % 2)];
    const double cr = groups[group + 2] - 128.0;
    const auto clamp = [](double v) { return std::min(255.0, std::max(0.0, v)); };
    const double blue = clamp(luma + 1.772 * cb);
    const double green = clamp(luma - 0.344136 * cb - 0.714136 * cr);
    const double red = clamp(luma + 1.402 * cr);
    // The rows are stored from the bottom up after a 40-byte header. For pixel 41, 17 this gives
    // 40 + 42 * 240 + 123 = 10,243. Each pixel is blue, green, red.
    const size_t pixel = 40 + static_cast<size_t>(kHeight - 1 - y) * kStride + x * 3;
    SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y);
    EXPECT_NEAR(blue, bitmap[pixel], 1.0);
    EXPECT_NEAR(green, bitmap[pixel + 1], 1.0);
    EXPECT_NEAR(red, bitmap[pixel + 2], 1.0);
}

TEST_P(FilesE2eTest, AThumbnailArrivesRawOrAsABottomUpBitmap) {
    const Data raw = Get(Code("rthm"), kFirst);
    ASSERT_EQ(kStatusOk, raw.status);
    EXPECT_EQ(Thumbnail::FromImage(PictureGenerator::Chart(320, 240, 1)), raw.bytes);
    // 80 by 60 pixels at two bytes each, as two pixels share a 4-byte group.
    EXPECT_EQ(9600, raw.size);

    const Data bitmap = Get(Code("thum"), kFirst);
    ASSERT_EQ(kStatusOk, bitmap.status);
    ASSERT_EQ(40u + 240u * 60u, bitmap.bytes.size());
    EXPECT_EQ(static_cast<LONG>(bitmap.bytes.size()), bitmap.size);
    EXPECT_EQ(40u, Host<DWORD>(bitmap.bytes, 0));
    EXPECT_EQ(80, Host<LONG>(bitmap.bytes, 4));
    EXPECT_EQ(60, Host<LONG>(bitmap.bytes, 8)) << "positive: bottom-up";
    EXPECT_EQ(1, Host<WORD>(bitmap.bytes, 12));
    EXPECT_EQ(24, Host<WORD>(bitmap.bytes, 14));
    // The six remaining 4-byte fields of the header are 0. Zero for the compression means plain
    // pixels, and such a bitmap may leave its image size at 0.
    for (size_t offset = 16; offset < 40; offset += 4) {
        EXPECT_EQ(0u, Host<DWORD>(bitmap.bytes, offset)) << "offset " << offset;
    }
    ExpectPixel(raw.bytes, bitmap.bytes, 0, 0);
    // An odd column takes the second luma of its group, while the first corner takes the first.
    // The last corner reads the final group, at 9596, so an error in the row or group order shows.
    ExpectPixel(raw.bytes, bitmap.bytes, 41, 17);
    ExpectPixel(raw.bytes, bitmap.bytes, 79, 59);
}

TEST_P(FilesE2eTest, AScreennailArrivesRawOrThroughTheProxy) {
    const Data raw = Get(Code("rscn"), kFirst);
    ASSERT_EQ(kStatusOk, raw.status);
    // The same raw format as the panorama: 16 bytes of header and 57,600 of pixels, tagged 'bkst'
    // although another data type was asked for.
    ASSERT_EQ(16u + 3u * 160u * 120u, raw.bytes.size());
    EXPECT_EQ(static_cast<LONG>(raw.bytes.size()), raw.size);
    EXPECT_EQ(0, std::memcmp("bkst", raw.bytes.data(), 4));

    UseProxy();
    const Data converted = Get(Code("snal"), kFirst);
    ASSERT_EQ(kStatusOk, converted.status);
    EXPECT_EQ(raw.size, converted.size);
    ASSERT_EQ(1u, proxy.pictures.size());
    EXPECT_EQ(160u, proxy.pictures[0].width);
    EXPECT_EQ(120u, proxy.pictures[0].height);
    // The screennail is the stored picture at half its width and height. The last check ties the
    // converted pixels to the raw download as well.
    EXPECT_EQ(PictureGenerator::Chart(320, 240, 1).Resized(160, 120).pixels, converted.bytes);
    EXPECT_EQ(std::vector<BYTE>(raw.bytes.begin() + 16, raw.bytes.end()), converted.bytes);
}

TEST_P(FilesE2eTest, AnAudioNoteDownloadsInPieces) {
    const Data audio = Get(Code("audo"), kWithAudio);
    ASSERT_EQ(kStatusOk, audio.status);
    EXPECT_EQ(PictureGenerator::Tone(6000, 440), audio.bytes);
    // Guards the test itself: a shorter tone might fit into one piece and no longer show that the
    // pieces are joined in order.
    EXPECT_GT(audio.bytes.size(), 4096u) << "more than one piece";
    EXPECT_EQ(static_cast<LONG>(audio.bytes.size()), audio.size);
    EXPECT_EQ(kCameraNoSuchFile, Get(Code("audo"), kFirst).status) << "no audio note";
}

TEST_P(FilesE2eTest, AFolderCreatedIsListed) {
    HostFileRef folder = Ref("1:MISC/NOTES/");
    ASSERT_EQ(kStatusOk, control.CreateDirectory(Address(&folder)));
    const std::vector<std::string> misc = {"1:MISC/NOTES/", "1:MISC/MEMO0001.WAV", kReadme};
    EXPECT_EQ(misc, List("1:MISC/")) << "folders first";
    EXPECT_TRUE(List("1:MISC/NOTES/").empty());
    // Creating a folder that exists is result 5. A missing parent is 4, and a folder on the system
    // drive, here number 2, is 10.
    EXPECT_EQ(CameraResult(5), control.CreateDirectory(Address(&folder)));
    HostFileRef orphan = Ref("1:NOWHERE/NEW/");
    EXPECT_EQ(CameraResult(4), control.CreateDirectory(Address(&orphan)));
    HostFileRef system = Ref("2:SYSTEM/MINE/");
    EXPECT_EQ(CameraResult(10), control.CreateDirectory(Address(&system)));
}

TEST_P(FilesE2eTest, AGroupNamesExistingFiles) {
    HostFileRef group = Ref("1:HOLIDAY");
    HostFileRef members[] = {Ref(kFirst), Ref(kWithAudio)};
    ASSERT_EQ(kStatusOk, control.CreateGroup(Address(&group), 2, Address(members)));
    // The members are the same as before; it is the group's name, now taken, that gives result 5.
    EXPECT_EQ(CameraResult(5), control.CreateGroup(Address(&group), 2, Address(members)));
    HostFileRef other = Ref("1:TRIP");
    // One good member does not help: a single missing file makes the whole call fail.
    HostFileRef missing[] = {Ref(kFirst), Ref("1:MISC/NOSUCH.TXT")};
    EXPECT_EQ(kCameraNoSuchFile, control.CreateGroup(Address(&other), 2, Address(missing)));
}

// Frees the component's block while copying it. It does not check the size against the kind, so a
// test that cares about the size must ask for it before.
FeatureValue TakeValue(LONG_PTR address) {
    std::vector<BYTE> bytes = TakeTaskMem(address);
    FeatureValue value{};
    std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
    return value;
}

TEST_P(FilesE2eTest, TagsAreReadOneOrAllAndSetTagsReadBack) {
    HostFileRef file = Ref(kFirst);
    LONG_PTR address = 0;
    ASSERT_EQ(kStatusOk, control.GetFileTag(Address(&file), Code("imwd"), &address));
    // Asked before TakeValue, which frees the block. An integer tag takes 12 bytes: code, kind and
    // number.
    EXPECT_EQ(12u, tesselo::platform::TaskMemSize(reinterpret_cast<void*>(address)));
    const FeatureValue width = TakeValue(address);
    EXPECT_EQ(Code("imwd"), width.code);
    EXPECT_EQ(1, width.kind);
    EXPECT_EQ(320u, width.value.number);

    FeatureValue rating{Code("rate"), 1, {}};
    rating.value.number = 4;
    ASSERT_EQ(kStatusOk, control.SetFileTag(Address(&file), Code("rate"), Address(&rating)));
    FeatureValue caption{Code("capt"), 8, {}};
    // Copies the 10 characters without their zero. The rest of the field is already zero from the
    // initialiser, so all 32 bytes can be compared after reading back.
    std::memcpy(caption.value.bytes, "Test chart", 10);
    ASSERT_EQ(kStatusOk, control.SetFileTag(Address(&file), Code("capt"), Address(&caption)));
    ASSERT_EQ(kStatusOk, control.GetFileTag(Address(&file), Code("capt"), &address));
    const FeatureValue text = TakeValue(address);
    EXPECT_EQ(8, text.kind);
    EXPECT_EQ(0, std::memcmp(caption.value.bytes, text.value.bytes, 32));

    // The width belongs to the picture itself, so setting it is refused with result 11 like a
    // read-only feature.
    FeatureValue derived{Code("imwd"), 1, {}};
    EXPECT_EQ(CameraResult(11),
              control.SetFileTag(Address(&file), Code("imwd"), Address(&derived)));
    EXPECT_EQ(CameraResult(4), control.GetFileTag(Address(&file), Code("none"), &address));

    ASSERT_EQ(kStatusOk, control.GetFileTag(Address(&file), -1, &address));
    const std::vector<BYTE> all = TakeTaskMem(address);
    // Asked for with -1, the tags come as one big-endian block, unlike the single tag above, which
    // is a record in the host's order.
    const DWORD count = BE32(all, 0);
    ASSERT_EQ(4u + 40u * count, all.size()) << "a count, then 40-byte entries";
    std::vector<LONG> tags;
    for (DWORD i = 0; i < count; ++i) {
        // Entry i starts at 4 + 40 * i with its code, then its kind 4 bytes further and its value
        // 8 bytes further: 44, 48 and 52 for the second entry.
        tags.push_back(static_cast<LONG>(BE32(all, 4 + 40 * i)));
        if (tags.back() == Code("rate")) {
            EXPECT_EQ(1u, BE32(all, 8 + 40 * i));
            EXPECT_EQ(4u, BE32(all, 12 + 40 * i)) << "the value set";
        }
    }
    // Each of these must be there exactly once, the two set above included. Their order is left
    // open, and further tags would be accepted.
    for (LONG tag : {Code("imcn"), Code("imwd"), Code("imht"), Code("impn"), Code("date"),
                     Code("time"), Code("sdss"), Code("rate"), Code("capt")}) {
        EXPECT_EQ(1, std::count(tags.begin(), tags.end(), tag)) << std::hex << tag;
    }
}

TEST_P(FilesE2eTest, ACancelledDownloadHandsNothingOver) {
    FakeIndicator indicator(CLSID_ProgressIndicator, &clock);
    const size_t searchSteps = ConnectWithIndicator(indicator);
    HostFileRef file = Ref(kPanorama);
    LONG_PTR data = 0;
    LONG size = 0;
    EXPECT_EQ(kStatusCancelled, control.GetData(kFile, Address(&file), 0, &data, &size));
    EXPECT_EQ(0, data);
    // The caller gets the 45,016 bytes as the size but no block, so a size other than 0 does not
    // mean that there is data.
    EXPECT_EQ(16 + 3 * 200 * 75, size) << "the total stays told";
    // The transfer took a single step, the one that was cancelled.
    EXPECT_EQ(searchSteps + 1, indicator.Count(tesselo::testing::kIndicatorStepIt));
    // One indicator served the search and one the transfer; both must be hidden and released
    // although the second ended early.
    EXPECT_EQ(2u, indicator.Count(tesselo::testing::kIndicatorHide)) << "both closed";
    EXPECT_EQ(0, indicator.Live());
    EXPECT_EQ(0u, tesselo::platform::LiveGlobalBlocks());
    EXPECT_TRUE(proxy.pictures.empty());
    if (VirtualCamera* inside = camera->InProcessCamera()) {
        // Command 66 was called once, so the cancel took effect between pieces. The count can only
        // be read where the camera runs in this process.
        EXPECT_EQ(1u, inside->CallCount(66)) << "no further piece asked for";
    }
}

TEST_P(FilesE2eTest, ACancelledUploadLeavesNoFileBehind) {
    FakeIndicator indicator(CLSID_ProgressIndicator, &clock);
    const size_t searchSteps = ConnectWithIndicator(indicator);
    // 40,000 bytes do not fit into one piece, so there is a point between two pieces at which the
    // cancel can take effect.
    EXPECT_EQ(kStatusCancelled, Upload("1:MISC/BIG.BIN", std::vector<BYTE>(40000, 0x5A)));
    // The cancel is armed for the first step, yet four are counted: the upload stops only before
    // it sends its second piece.
    EXPECT_EQ(searchSteps + 4, indicator.Count(tesselo::testing::kIndicatorStepIt))
        << "the steps before the second piece";
    EXPECT_EQ(0, indicator.Live());
    const std::vector<std::string> misc = {"1:MISC/MEMO0001.WAV", kReadme};
    EXPECT_EQ(misc, List("1:MISC/"));
    HostFileRef file = Ref("1:MISC/BIG.BIN");
    HostFileInfo info{};
    EXPECT_EQ(kCameraNoSuchFile, control.GetFileInfo(Address(&file), Address(&info)));
    if (VirtualCamera* inside = camera->InProcessCamera()) {
        EXPECT_EQ(1u, inside->CallCount(71)) << "one piece sent before the cancel";
    }
    // The same name and content again, now without a cancel. Remains of the first attempt in the
    // camera would get in the way of this one.
    ASSERT_EQ(kStatusOk, Upload("1:MISC/BIG.BIN", std::vector<BYTE>(40000, 0x5A)))
        << "the camera holds no half upload that a new one would not continue";
}

// Runs the tests above with both bindings. The checks on call counts apply only to the one with
// its camera in this process.
LUMENO_BOTH_BINDINGS(FilesE2eTest);

}  // namespace
}  // namespace lumeno::testing
