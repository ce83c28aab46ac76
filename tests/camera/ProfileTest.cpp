/*
 * Checks how a camera profile is read from text or from a file, and that a camera built from it
 * answers accordingly. A small profile is parsed, handed to a TestCamera with an empty store and
 * then compared with the replies to requests. The error tests rely on Parse and LoadFile returning
 * nothing and filling in the error string, whose exact wording and line number are part of what is
 * tested.
 */
#include "CameraTestSupport.h"

#include "camera/SampleStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace lumeno::testing {
namespace {

// The values differ from the built-in profile so that an answer taken from the defaults would
// fail. The quotes keep the two leading spaces of ptid, sern is written in hex, and temp has no
// default line.
constexpr std::string_view kSmallProfile = R"(# a two-feature model
[product]
vdid text Acme
ptid text "  X1"
sern int 0x10

[identify]
word 7
text X1 ready

[camera]
pram 16
power battery

[feature mode]
name Mode
list Day=1, Night=2
default 2

[feature temp]
name Temperature offset
range -3 3

[system]
script ONE.SCR First script
)";

TEST(Profile, BuiltInProfileParses) {
    std::string error;
    auto parsed = CameraProfile::Parse(CameraProfile::DefaultProfileText(), &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->features.size(), 13u);
    EXPECT_EQ(parsed->systemFiles.size(), 4u);
}

TEST(Profile, ACameraAnswersAsItsProfileSays) {
    std::string error;
    auto profile = CameraProfile::Parse(kSmallProfile, &error);
    ASSERT_TRUE(profile) << error;
    TestCamera test(*profile, SampleStore::Empty());

    Bytes info = test.Send(Request(1));
    ASSERT_EQ(Word(info, 12), 3u);
    // Entries start at byte 16 and take 40 bytes each, with the value 8 bytes in. ptid is the
    // second entry and sern the third, in the order of the profile.
    EXPECT_EQ(TextAt(info, 16 + 40 + 8, 32), "  X1");
    EXPECT_EQ(Word(info, 16 + 80 + 8), 16u);

    Bytes identified = test.Send(IdentifyRequest("Acme", "  X1", 16));
    EXPECT_EQ(Word(identified, 12), 7u);
    EXPECT_EQ(TextAt(identified, 16, 32), "X1 ready");

    // Without a tag the reply begins with the number of features. With a tag, the current value is
    // at byte 24; for mode it is the default, 2.
    EXPECT_EQ(Word(test.Send(Request(17)), 12), 2u);
    EXPECT_EQ(Word(test.Send(Request(17).U32(FourCc("mode"))), 24), 2u);
    // 0xFFFFFFFD is -3 as a 32-bit two's complement number.
    EXPECT_EQ(Word(test.Send(Request(17).U32(FourCc("temp"))), 24),
              0xFFFFFFFDu);  // a range starts at its minimum
    // Asks for 17 bytes from offset 0 where pram is 16, one byte more than there is.
    EXPECT_EQ(ResultOf(test.Send(Request(128).U32(0).U32(17))), Word16(ResultWord::kOutOfRange));
    EXPECT_EQ(Word(test.Send(Request(3)), 12) & (1u << 26), 0u);  // on battery
    EXPECT_EQ(Word(test.Send(Request(176)), 12), 1u);
}

TEST(Profile, ErrorsNameTheirLine) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        {"[lens]\n", "line 1: unknown section [lens]"},
        {"[product]\nvdid int x\n", "line 2: not a 32-bit number: x"},
        {"[product]\nvendor text A\n",
         "line 2: a product entry starts with its four-character tag"},
        {"vdid text A\n", "line 1: an entry outside any section"},
        {"[feature ab]\n", "line 1: a feature is named by four characters: [feature qual]"},
        {"[feature abcd]\nlist A=1\n\n[camera]\n",
         "line 4: the feature before this line has no name"},
        {"[feature abcd]\nname A\nlist A=1, B=2\ndefault 3\n",
         "line 4: the default of the feature before this line is not one of its values"},
        {"[feature abcd]\nname A\nrange 5 1\n",
         "line 3: a range is 'range MIN MAX [STEP]' with MIN <= MAX"},
        {"[feature abcd]\nname A\nbytes 0011\n",
         "line 3: a 16-byte value is written as 32 hexadecimal digits"},
        {"[camera]\npram 40000\n", "line 2: pram takes a size in bytes (pram at most 32768)"},
        {"[camera]\ncapture-folder DCIM\n",
         "line 2: capture-folder is a folder path such as DCIM/100LUMNO/"},
        {"[system]\napp TOOLONGNAME.APP x\n", "line 2: not an 8.3 file name: TOOLONGNAME.APP"},
        {"[feature abcd]\nname A\n[feature abcd]\n", "line 3: feature 'abcd' is described twice"},
        {"", "line 1: the profile is empty: it needs at least one [feature qual] section"},
        {"# nothing\n\n",
         "line 3: the profile is empty: it needs at least one [feature qual] section"},
        {"[camera]\npram 16\n",
         "line 3: the profile describes no feature: it needs at least one [feature qual] section"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(CameraProfile::Parse(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
    }
}

TEST(Profile, OnlyARegularFileOfBoundedSizeIsRead) {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/lumeno-profile-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(folder));
    const std::string fifo = std::string(folder) + "/fifo";
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that opened
    // it plainly would hang here instead of failing.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const std::string large = std::string(folder) + "/large";
    // The padding alone reaches the limit, and the profile text takes the file past it. A line
    // starting with # is a comment, so nothing but the size is wrong. The temporary stream closes
    // at the end of the statement, which puts the data in the file before LoadFile runs.
    std::ofstream(large) << std::string(kSmallProfile)
                         << std::string(CameraProfile::kMaxFileSize, '#');
    const std::string small = std::string(folder) + "/small";
    std::ofstream(small) << kSmallProfile;
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {folder, std::string(folder) + " is not a regular file"},
        {"/dev/zero", "/dev/zero is not a regular file"},
        {fifo, fifo + " is not a regular file"},
        {large, large + " is larger than 1048576 bytes"},
        {std::string(folder) + "/none",
         "cannot read " + std::string(folder) + "/none: No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(CameraProfile::LoadFile(c.path, &error)) << c.path;
        EXPECT_EQ(c.message, error);
    }
    std::string error;
    // The control case: the same folder and loader with an ordinary small file, so the refusals
    // above can't come from the location.
    EXPECT_TRUE(CameraProfile::LoadFile(small, &error)) << error;
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lumeno::testing
