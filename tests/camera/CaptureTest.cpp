/*
 * Checks picture taking by sending capture commands to a TestCamera and then reading its store or
 * reply words. Command 48 starts with a mode word (0 for one still, 1 for a burst, 3 for a
 * time-lapse), and command 49 stops a running time-lapse. The clock stands still until a test
 * calls Advance, so a time-lapse is played by moving the clock, sending a command and counting
 * what CapturedNames finds.
 */
#include "CameraTestSupport.h"

#include "camera/SampleStore.h"

#include <gtest/gtest.h>

namespace lumeno::testing {
namespace {

// Leaves out the pictures the sample store starts with: LUMN0001.JPG and LUMN0002.JPG sort below
// "LUMN0003", while "LUMN0003.JPG" sorts above it because it is longer.
std::vector<std::string> CapturedNames(TestCamera& test) {
    std::vector<std::string> names;
    for (const auto& child : test.camera.Store().Children(1, "DCIM/100LUMNO/")) {
        if (child.name.starts_with("LUMN") && child.name >= "LUMN0003") {
            names.push_back(child.name);
        }
    }
    return names;
}

Request TimeLapse(std::uint32_t count, std::uint32_t delay, std::uint32_t size) {
    return Request(48).U32(3).U32(FourCc("tlap")).U32(count).U32(delay).U32(size);
}

TEST(Capture, StillAddsANewPictureWithItsTags) {
    TestCamera test;
    EXPECT_EQ(test.Send(Request(48).U32(0)), HeaderOf(48, kOk));
    const CameraFile* file = test.camera.Store().FindFile({1, "DCIM/100LUMNO/", "LUMN0003.JPG"});
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isNew);
    EXPECT_EQ(file->thumbnail.size(), 9600u);
    const std::pair<const char*, std::uint32_t> tags[] = {
        {"imcn", FourCc("JPEG")}, {"imwd", 320},        {"imht", 240}, {"impn", 1},
        {"date", 0x00051704},     {"time", 0x00123456}, {"sdss", 0},
    };
    for (const auto& [tag, value] : tags) {
        // The tag is held as a pointer, so its four characters and a terminator are copied into an
        // array of the same shape as the literals passed to FourCc elsewhere.
        char code[5] = {tag[0], tag[1], tag[2], tag[3], 0};
        ASSERT_NE(file->FindTag(FourCc(code)), nullptr) << tag;
        EXPECT_EQ(file->FindTag(FourCc(code))->IntegerValue(), value) << tag;
    }
}

TEST(Capture, ImageSizeFeatureDecidesTheSize) {
    TestCamera test;
    test.Send(Request(18).U32(FourCc("imsz")).U32(2));
    test.Send(Request(48).U32(0));
    EXPECT_EQ(
        Word(test.Send(Request(72).Name(1, "DCIM/100LUMNO/", "LUMN0003.JPG").U32(FourCc("imwd"))),
             24),
        640u);
}

TEST(Capture, BurstTakesSeveral) {
    TestCamera test;
    EXPECT_EQ(test.Send(Request(48).U32(1).U32(3)), HeaderOf(48, kOk));
    EXPECT_EQ(CapturedNames(test),
              (std::vector<std::string>{"LUMN0003.JPG", "LUMN0004.JPG", "LUMN0005.JPG"}));
}

TEST(Capture, TimeLapseFollowsTheClock) {
    TestCamera test;
    EXPECT_EQ(test.Send(TimeLapse(3, 60, 1)), HeaderOf(48, kOk));
    EXPECT_EQ(CapturedNames(test).size(), 1u);
    // While shots are still due, a further capture is refused and not queued.
    EXPECT_EQ(ResultOf(test.Send(Request(48).U32(0))), Word16(ResultWord::kWrongState));
    test.Advance(59);
    // Advance only changes the number the clock returns. Command 3 gives the camera something to
    // handle at the new time before the files are counted.
    test.Send(Request(3));
    EXPECT_EQ(CapturedNames(test).size(), 1u);
    test.Advance(1);
    test.Send(Request(3));
    EXPECT_EQ(CapturedNames(test).size(), 2u);
    test.Advance(600);
    test.Send(Request(3));
    EXPECT_EQ(CapturedNames(test).size(), 3u);
    EXPECT_FALSE(test.camera.TimeLapseRunning());
    // Each shot carries the time it was taken.
    const CameraFile* last = test.camera.Store().FindFile({1, "DCIM/100LUMNO/", "LUMN0005.JPG"});
    ASSERT_NE(last, nullptr);
    // The camera was idle from 12:35:56 to 12:45:56, yet the third shot is stamped with the moment
    // it was due: 12:34:56 plus two delays of 60 seconds is 12:36:56.
    EXPECT_EQ(last->FindTag(FourCc("time"))->IntegerValue(), 0x00123656u);
}

TEST(Capture, StopEndsATimeLapse) {
    TestCamera test;
    test.Send(TimeLapse(5, 10, 1));
    EXPECT_EQ(test.Send(Request(49)), HeaderOf(49, kOk));
    test.Advance(100);
    test.Send(Request(3));
    EXPECT_EQ(CapturedNames(test).size(), 1u);
    TestCamera atOnce;
    // With a delay of 0 all four shots fall due at the start, so no clock move is needed.
    atOnce.Send(TimeLapse(4, 0, 1));
    EXPECT_EQ(CapturedNames(atOnce).size(), 4u);
}

TEST(Capture, Refusals) {
    const std::pair<Request, ResultWord> cases[] = {
        {Request(48).U32(2), ResultWord::kBadParameter},
        {Request(48).U32(0).U32(0), ResultWord::kBadLength},
        {Request(48).U32(1).U32(0), ResultWord::kBadParameter},
        {Request(48).U32(1).U32(10), ResultWord::kBadParameter},
        {Request(48).U32(3).U32(FourCc("xlap")).U32(1).U32(10).U32(1), ResultWord::kBadParameter},
        {TimeLapse(0, 10, 1), ResultWord::kBadParameter},
        {TimeLapse(1000, 10, 1), ResultWord::kBadParameter},
        {TimeLapse(5, 3601, 1), ResultWord::kBadParameter},
        {TimeLapse(5, 10, 4), ResultWord::kBadParameter},
    };
    // A fresh camera for each case shows that the refused request itself left no picture behind.
    for (const auto& [request, result] : cases) {
        TestCamera test;
        EXPECT_EQ(ResultOf(test.Send(request)), Word16(result));
        EXPECT_TRUE(CapturedNames(test).empty());
    }
}

TEST(Capture, FullStoreRefuses) {
    CameraProfile small = CameraProfile::Default();
    small.capacity = 4096;
    TestCamera test(small, SampleStore::Empty());
    EXPECT_EQ(ResultOf(test.Send(Request(48).U32(0))), Word16(ResultWord::kStoreFull));
    // The top bit of the word at offset 16 reports the full store.
    EXPECT_EQ(Word(test.Send(Request(3)), 16) >> 31, 1u);
}

}  // namespace
}  // namespace lumeno::testing
