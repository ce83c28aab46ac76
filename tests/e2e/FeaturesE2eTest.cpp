// The camera's state and features through the component: error reports, the feature
// catalogue, values and defaults, capture and the S1 mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MethodsE2eTest.h"
#include "features/FeatureCapability.h"
#include "features/QueryRecords.h"
#include "files/HostFileInfo.h"
#include "records/CameraDateTime.h"

namespace lumeno::testing {
namespace {

using namespace tesselo::protocol;
using tesselo::features::CameraErrorReport;
using tesselo::features::CameraStatus;
using tesselo::features::CapabilityHead;
using tesselo::features::CapabilityListEntry;
using tesselo::features::CapabilityListHead;
using tesselo::features::CapabilityRange;
using tesselo::files::HostFileInfo;
using tesselo::records::FeatureValue;
using tesselo::records::HostFileRef;

// The kind decides how much of a record's value counts after the 8 bytes of code and kind: 4 bytes
// for an integer, 16 for bytes, 32 for text. That gives the sizes 12, 24 and 40.
constexpr LONG kKindInteger = 1;
constexpr LONG kKindBytes = 7;
constexpr LONG kKindText = 8;

// A feature record as the host builds one: 12, 24 or 40 bytes by kind.
FeatureValue Value(const char (&code)[5], LONG kind, DWORD number) {
    // Zero-filled, so the part of the value that the number does not cover is 0 when tests compare
    // whole fields. The array reference accepts only literals of four characters.
    FeatureValue value{};
    value.code = Code(code);
    value.kind = kind;
    value.value.number = number;
    return value;
}
// Text shorter than the field is padded with the zeros that Value left, and longer text is cut. A
// text that fills the field has no terminator.
FeatureValue TextValue(const char (&code)[5], const std::string& text) {
    FeatureValue value = Value(code, kKindText, 0);
    std::memcpy(value.value.bytes, text.data(), std::min(text.size(), sizeof value.value.bytes));
    return value;
}

// A FeatureValue the component handed over, checked for the size of its kind, then freed.
FeatureValue Take(LONG_PTR address) {
    std::vector<BYTE> bytes = TakeTaskMem(address);
    FeatureValue value{};
    // Fewer than 12 bytes would not even hold the kind that the size check below depends on. These
    // are EXPECTs since an ASSERT cannot stand in a function that returns a value.
    EXPECT_GE(bytes.size(), 12u);
    std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
    EXPECT_EQ(bytes.size(), value.kind == kKindBytes ? 24u : value.kind == kKindText ? 40u : 12u);
    return value;
}

class FeaturesE2eTest : public MethodsE2eTest {
  protected:
    // On failure the address stays 0 and a zeroed record comes back, so the caller's comparisons
    // fail instead of reading through a null pointer.
    FeatureValue Current(const char (&code)[5]) {
        LONG_PTR address = 0;
        EXPECT_EQ(kStatusOk, control.GetFeature(Code(code), &address));
        return address != 0 ? Take(address) : FeatureValue{};
    }
    // A selector of FALSE asks for the factory default and TRUE for the one the user set.
    FeatureValue Default(const char (&code)[5], BOOL selector) {
        LONG_PTR address = 0;
        EXPECT_EQ(kStatusOk, control.GetFeatureDefault(Code(code), selector, &address));
        return address != 0 ? Take(address) : FeatureValue{};
    }
    // Returns the raw block, because its layout after the 40-byte head depends on the feature. At
    // picks the parts out of it.
    std::vector<BYTE> Capability(const char (&code)[5]) {
        LONG_PTR address = 0;
        EXPECT_EQ(kStatusOk, control.GetFeatureCapability(Code(code), &address));
        return address != 0 ? TakeTaskMem(address) : std::vector<BYTE>{};
    }
    CameraStatus Status() {
        CameraStatus status{};
        EXPECT_EQ(kStatusOk, control.GetStatus(Address(&status)));
        return status;
    }
};

// Copies instead of casting, so the offset need not be aligned for T. A part that would run past
// the end comes back zeroed, which is why the tests check the block's size first.
template <typename T>
T At(const std::vector<BYTE>& bytes, size_t offset) {
    T value{};
    if (offset + sizeof value <= bytes.size()) {
        std::memcpy(&value, bytes.data() + offset, sizeof value);
    }
    return value;
}

TEST_P(FeaturesE2eTest, GetErrorTakesTheQueuedReportsThenTheClock) {
    LONG status = 0;
    // The failing download is what puts a report into the queue that GetError takes from.
    Download("1:MISC/NOSUCH.TXT", &status);
    ASSERT_EQ(kCameraNoSuchFile, status);
    CameraErrorReport report;
    // Filled with a pattern so that a field the component leaves untouched cannot pass for the
    // zeros expected below.
    std::memset(&report, 0xCD, sizeof report);
    ASSERT_EQ(kStatusOk, control.GetError(Address(&report)));
    EXPECT_EQ(4u, report.errorNumber) << "the camera's result word";
    EXPECT_STREQ("download: not found", report.errorText);
    // Only loose bounds hold for both bindings. The exact time is checked further down, where the
    // camera runs in this process.
    EXPECT_GE(report.time.year, 2004);
    EXPECT_LE(report.time.month, 12);

    // With no report left the call still succeeds: number 0, an empty text and the camera's time.
    ASSERT_EQ(kStatusOk, control.GetError(Address(&report))) << "the queue is empty now";
    EXPECT_EQ(0u, report.errorNumber);
    EXPECT_EQ('\0', report.errorText[0]);
    // Null when the camera is not in this process; its clock is then not known to the test.
    if (camera->InProcessCamera() != nullptr) {
        // 2004-05-17 12:34:56, the camera's clock.
        EXPECT_EQ(2004, report.time.year);
        EXPECT_EQ(5, report.time.month);
        EXPECT_EQ(17, report.time.day);
        EXPECT_EQ(12, report.time.hour);
        EXPECT_EQ(34, report.time.minute);
        EXPECT_EQ(56, report.time.second);
        EXPECT_EQ(0, report.time.reserved);
    }
}

TEST_P(FeaturesE2eTest, TheListHoldsTheCamerasFeaturesThenTheComponentsOwn) {
    LONG count = 0;
    LONG_PTR list = 0;
    ASSERT_EQ(kStatusOk, control.GetFeatureList(&count, &list));
    std::vector<BYTE> bytes = TakeTaskMem(list);
    // Four bytes a code, so the 20 codes expected below make a block of 80.
    ASSERT_EQ(static_cast<size_t>(count) * 4, bytes.size());
    std::vector<std::string> codes;
    for (LONG i = 0; i < count; ++i) {
        const DWORD code = At<DWORD>(bytes, i * 4);
        // A code's first character sits in its highest byte: for 'qual' the shift by 24 gives 'q'
        // and the last byte gives 'l'.
        codes.push_back({static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                         static_cast<char>(code >> 8), static_cast<char>(code)});
    }
    // The order is part of the check, not only the set of codes.
    const std::vector<std::string> expected = {
        "qual", "imsz", "flsh", "wbal", "expc", "zoom", "pwof", "tsiz", "tcnt", "tldy",
        "ownr", "cnam", "ckey", "eras", "evts", "pget", "pset", "baud", "cmpt", "cmpc"};
    EXPECT_EQ(expected, codes);
}

TEST_P(FeaturesE2eTest, ACameraListCapabilityCarriesItsNamedChoices) {
    std::vector<BYTE> list = Capability("qual");
    // The size is checked before any part is read, since At would turn a missing entry into zeros.
    ASSERT_EQ(tesselo::features::ListCapabilitySize(3), list.size());
    const auto head = At<CapabilityHead>(list, 0);
    EXPECT_EQ(Code("qual"), head.code);
    EXPECT_EQ(tesselo::features::kFormList, head.form);
    EXPECT_STREQ("Image quality", head.name);
    const auto part = At<CapabilityListHead>(list, tesselo::features::kCapabilityPartOffset);
    EXPECT_EQ(3, part.count);
    // The default is a choice's value, not its index: 2 is 'Better', the second entry.
    EXPECT_EQ(2, part.defaultValue);
    const char* names[] = {"Good", "Better", "Best"};
    for (size_t i = 0; i < 3; ++i) {
        const auto entry = At<CapabilityListEntry>(
            list, tesselo::features::kCapabilityEntriesOffset + i * sizeof(CapabilityListEntry));
        EXPECT_STREQ(names[i], entry.name);
        EXPECT_EQ(static_cast<LONG>(i + 1), entry.value);
    }
}

TEST_P(FeaturesE2eTest, CameraRangesTellTheirSign) {
    struct RangeCase {
        // An array and not a pointer, since Capability takes a reference to exactly five
        // characters.
        const char code[5];
        LONG form;
        const char* name;
        CapabilityRange range;
    };
    // The form follows from the minimum: -20 needs the form for negative ranges, while 30 to 600
    // takes the plain one.
    const RangeCase cases[] = {
        {"expc", tesselo::features::kFormNegativeRange, "Exposure compensation", {-20, 20, 5}},
        {"pwof", tesselo::features::kFormRange, "Auto power off (s)", {30, 600, 30}},
    };
    for (const RangeCase& expected : cases) {
        // Names the feature in any failure below, as the checks are the same for both cases.
        SCOPED_TRACE(expected.code);
        std::vector<BYTE> range = Capability(expected.code);
        ASSERT_EQ(tesselo::features::kRangeCapabilitySize, range.size());
        const auto head = At<CapabilityHead>(range, 0);
        EXPECT_EQ(Code(expected.code), head.code);
        EXPECT_EQ(expected.form, head.form);
        EXPECT_STREQ(expected.name, head.name);
        const auto part = At<CapabilityRange>(range, tesselo::features::kCapabilityPartOffset);
        EXPECT_EQ(expected.range.minimum, part.minimum);
        EXPECT_EQ(expected.range.maximum, part.maximum);
        EXPECT_EQ(expected.range.third, part.third);
    }
}

TEST_P(FeaturesE2eTest, CameraSingleValuesArriveWithTheirKind) {
    std::vector<BYTE> text = Capability("cnam");
    // The 40-byte head and 32 bytes of text. For a feature with a single value, the head's form
    // holds the value's kind instead of a list or range form.
    ASSERT_EQ(72u, text.size());
    EXPECT_EQ(kKindText, At<CapabilityHead>(text, 0).form);
    EXPECT_STREQ("Camera name", At<CapabilityHead>(text, 0).name);
    // Twelve bytes take in the 11 characters of the name and the zero after them, so a longer name
    // would fail.
    EXPECT_EQ(0, std::memcmp("Lumeno LC-1\0", text.data() + 40, 12));

    std::vector<BYTE> bytes = Capability("ckey");
    // The head and 16 bytes of value, compared in order: bytes swapped word by word on the way
    // would show here.
    ASSERT_EQ(56u, bytes.size());
    EXPECT_EQ(kKindBytes, At<CapabilityHead>(bytes, 0).form);
    const BYTE key[16] = {0x4C, 0x55, 0x4D, 0x45, 0x4E, 0x4F, 0x2D, 0x4C,
                          0x43, 0x2D, 0x31, 0x00, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(0, std::memcmp(key, bytes.data() + 40, sizeof key)) << "as the camera sent it";
}

TEST_P(FeaturesE2eTest, TheComponentsOwnCapabilitiesAreBuiltWithoutTheCamera) {
    std::vector<BYTE> types = Capability("pget");
    // A head of 40 bytes, a list head of 8 and 7 entries of 36: 48 + 252 = 300.
    ASSERT_EQ(300u, types.size());
    EXPECT_STREQ("GetData types", At<CapabilityHead>(types, 0).name);
    EXPECT_EQ(7, At<CapabilityListHead>(types, 40).count);
    EXPECT_EQ(kFile, At<CapabilityListHead>(types, 40).defaultValue);
    // The third entry starts at 48 + 2 * 36 = 120. The entry's value is a four-character code
    // here, where the quality list had small numbers.
    EXPECT_STREQ("thumbnail (RGB)", At<CapabilityListEntry>(types, 48 + 2 * 36).name);
    EXPECT_EQ(Code("thum"), At<CapabilityListEntry>(types, 48 + 2 * 36).value);

    std::vector<BYTE> delay = Capability("evts");
    // The head and three 4-byte numbers: 40 + 12.
    ASSERT_EQ(52u, delay.size());
    EXPECT_EQ(tesselo::features::kFormRange, At<CapabilityHead>(delay, 0).form);
    EXPECT_EQ(200, At<CapabilityRange>(delay, 40).minimum);
    EXPECT_EQ(3000, At<CapabilityRange>(delay, 40).maximum);
    EXPECT_EQ(500, At<CapabilityRange>(delay, 40).third);
    // Checked before the unknown code below, because that one is answered with a camera result.
    EXPECT_FALSE(Connected()) << "nothing asked of the camera";

    LONG_PTR address = 0;
    EXPECT_EQ(CameraResult(4), control.GetFeatureCapability(Code("nope"), &address));
    EXPECT_EQ(0, address);
}

TEST_P(FeaturesE2eTest, AValueSetIsReadBackAndTheCameraKeepsItsRules) {
    EXPECT_EQ(2u, Current("qual").value.number) << "the profile's default";
    FeatureValue best = Value("qual", kKindInteger, 3);
    ASSERT_EQ(kStatusOk, control.SetFeature(Address(&best)));
    const FeatureValue read = Current("qual");
    EXPECT_EQ(Code("qual"), read.code);
    EXPECT_EQ(kKindInteger, read.kind);
    EXPECT_EQ(3u, read.value.number);

    // The choices run from 1 to 3, so the camera refuses 7 with result 3.
    FeatureValue notAChoice = Value("qual", kKindInteger, 7);
    EXPECT_EQ(CameraResult(3), control.SetFeature(Address(&notAChoice)));
    // The range starts at -20 and goes in steps of 5, so 0 and 5 are values but 3 is not, although
    // it lies within the bounds.
    FeatureValue offStep = Value("expc", kKindInteger, 3);
    EXPECT_EQ(CameraResult(3), control.SetFeature(Address(&offStep)));
    FeatureValue readOnly = TextValue("cnam", "Mine");
    EXPECT_EQ(CameraResult(11), control.SetFeature(Address(&readOnly)));
    // None of the refused calls changed the value set before them.
    EXPECT_EQ(3u, Current("qual").value.number);

    FeatureValue owner = TextValue("ownr", "A. Photographer");
    ASSERT_EQ(kStatusOk, control.SetFeature(Address(&owner)));
    const FeatureValue text = Current("ownr");
    EXPECT_EQ(kKindText, text.kind);
    // All 32 bytes are compared, so the zeros after the name must come back too.
    EXPECT_EQ(0, std::memcmp(owner.value.bytes, text.value.bytes, 32));

    FeatureValue key = Value("ckey", kKindBytes, 0);
    for (BYTE i = 0; i < 16; ++i) {
        // Gives 0xF0 to 0xFF, sixteen different bytes, so any change of order on the way there or
        // back is seen.
        key.value.bytes[i] = static_cast<BYTE>(0xF0 + i);
    }
    ASSERT_EQ(kStatusOk, control.SetFeature(Address(&key)));
    const FeatureValue bytes = Current("ckey");
    EXPECT_EQ(kKindBytes, bytes.kind);
    EXPECT_EQ(0, std::memcmp(key.value.bytes, bytes.value.bytes, 16)) << "in wire order";
}

TEST_P(FeaturesE2eTest, DefaultsAreSetReadAndRestored) {
    constexpr BOOL kFactory = FALSE;
    constexpr BOOL kUser = TRUE;
    EXPECT_EQ(2u, Default("qual", kFactory).value.number);
    EXPECT_EQ(2u, Default("qual", kUser).value.number);
    FeatureValue good = Value("qual", kKindInteger, 1);
    // Changes the user's default alone. The three reads below keep it apart from the factory
    // default and from the current value, which both stay 2.
    ASSERT_EQ(kStatusOk, control.SetFeatureDefault(Address(&good)));
    EXPECT_EQ(1u, Default("qual", kUser).value.number);
    EXPECT_EQ(2u, Default("qual", kFactory).value.number) << "the factory default stays";
    EXPECT_EQ(2u, Current("qual").value.number) << "a default is not the value";

    // Restoring is what copies a default into the current value: first the user's 1, then the
    // factory's 2.
    ASSERT_EQ(kStatusOk, control.RestoreFeatureDefault(Code("qual"), kUser));
    EXPECT_EQ(1u, Current("qual").value.number);
    ASSERT_EQ(kStatusOk, control.RestoreFeatureDefault(Code("qual"), kFactory));
    EXPECT_EQ(2u, Current("qual").value.number);

    // Two features are moved away from their defaults, so that the restore with code 0 is seen to
    // reach more than one: the zoom goes from 40 to 0 and the quality from 1 to 2.
    FeatureValue zoom = Value("zoom", kKindInteger, 40);
    ASSERT_EQ(kStatusOk, control.SetFeature(Address(&zoom)));
    ASSERT_EQ(kStatusOk, control.SetFeature(Address(&good)));
    ASSERT_EQ(kStatusOk, control.RestoreFeatureDefault(0, kFactory)) << "every feature";
    EXPECT_EQ(0u, Current("zoom").value.number);
    EXPECT_EQ(2u, Current("qual").value.number);

    // A read-only feature refuses a restore with the same result 11 as a set.
    EXPECT_EQ(CameraResult(11), control.RestoreFeatureDefault(Code("cnam"), kFactory));
}

TEST_P(FeaturesE2eTest, TheComponentsOwnSettingsAnswerWithoutTheCamera) {
    EXPECT_EQ(0u, Current("baud").value.number);
    FeatureValue baud = Value("baud", kKindInteger, 9600);
    // The refusal is the component's own status and not a camera result, which fits the check at
    // the end that no connection was made.
    EXPECT_EQ(kStatusInvalidArgument, control.SetFeature(Address(&baud)));
    EXPECT_EQ(0u, Default("cmpt", TRUE).value.number);
    LONG_PTR address = 0;
    // This feature has a capability but no value to read. The address must stay 0, so the caller
    // has nothing to free.
    EXPECT_EQ(kStatusNotAvailable, control.GetFeature(Code("pget"), &address));
    EXPECT_EQ(0, address);
    // Stands last so that it covers every call above, the refused ones included.
    EXPECT_FALSE(Connected());
}

TEST_P(FeaturesE2eTest, AStillAddsOneFileThatTheNewFileListShowsOnce) {
    // Listing the new files clears their marks, so this also makes sure that what follows shows
    // only the still.
    EXPECT_TRUE(NewFiles().empty()) << "the sample store holds nothing new";
    ASSERT_EQ(kStatusOk, control.StartCapture(Code("stil"), nullptr));
    // The sample store already has LUMN0001 and LUMN0002 in this folder, so the next number is 3.
    const std::vector<std::string> taken = {"1:DCIM/100LUMNO/LUMN0003.JPG"};
    EXPECT_EQ(taken, NewFiles());
    EXPECT_TRUE(NewFiles().empty()) << "the listing cleared the mark";
    const std::vector<std::string> folder = List("1:DCIM/100LUMNO/");
    EXPECT_EQ(1, std::count(folder.begin(), folder.end(), taken[0]));

    HostFileRef file = Ref(taken[0]);
    HostFileInfo info{};
    ASSERT_EQ(kStatusOk, control.GetFileInfo(Address(&file), Address(&info)));
    EXPECT_EQ(Code("JPEG"), static_cast<LONG>(info.codec));
    EXPECT_EQ(320u, info.width) << "the size of 'imsz'";
    EXPECT_EQ(240u, info.height);
    LONG status = 0;
    const std::vector<BYTE> jpeg = Download(taken[0], &status);
    ASSERT_EQ(kStatusOk, status);
    // The size told in the file's information must agree with the bytes that really arrive.
    EXPECT_EQ(static_cast<LONG>(jpeg.size()), info.size);
    ASSERT_GE(jpeg.size(), 2u);
    // 0xFF 0xD8 is the marker that starts every JPEG stream.
    EXPECT_EQ(0xFF, jpeg[0]);
    EXPECT_EQ(0xD8, jpeg[1]);
}

TEST_P(FeaturesE2eTest, ATimeLapseTakesTheCamerasCountDelayAndSize) {
    // Each record is a copy in the loop, as SetFeature needs the address of one that can be
    // changed. The camera then holds count 3, delay 0 and size 2.
    for (FeatureValue value : {Value("tcnt", kKindInteger, 3), Value("tldy", kKindInteger, 0),
                               Value("tsiz", kKindInteger, 2)}) {
        ASSERT_EQ(kStatusOk, control.SetFeature(Address(&value)));
    }
    // The upper-case code takes its settings from the three features. The lower-case one in the
    // next test brings them in its parameter.
    ASSERT_EQ(kStatusOk, control.StartCapture(Code("TLAP"), nullptr));
    const std::vector<std::string> taken = NewFiles();
    const std::vector<std::string> expected = {"1:DCIM/100LUMNO/LUMN0003.JPG",
                                               "1:DCIM/100LUMNO/LUMN0004.JPG",
                                               "1:DCIM/100LUMNO/LUMN0005.JPG"};
    EXPECT_EQ(expected, taken) << "three shots at once: no delay";
    for (const std::string& each : taken) {
        HostFileRef file = Ref(each);
        HostFileInfo info{};
        ASSERT_EQ(kStatusOk, control.GetFileInfo(Address(&file), Address(&info)));
        // Size 2 gives 640, where the still in the test above was 320 wide, so the picture follows
        // 'tsiz' and not 'imsz'.
        EXPECT_EQ(640u, info.width) << each << ": the size of 'tsiz'";
    }
}

TEST_P(FeaturesE2eTest, ATimeLapseRunsUntilStopped) {
    // 600 seconds leave the lapse waiting after its first shot, so the state in between can be
    // looked at without a race against the next one.
    FeatureValue delay = Value("tldy", kKindInteger, 600);
    ASSERT_EQ(kStatusOk, control.SetFeature(Address(&delay)));
    ASSERT_EQ(kStatusOk, control.StartCapture(Code("TLAP"), nullptr));
    EXPECT_EQ(1u, NewFiles().size()) << "the first shot at once, the next in ten minutes";
    EXPECT_EQ(1u, Status().p0Bit24) << "running";
    // While the lapse runs, another capture is refused with result 9. The same call succeeds once
    // it is stopped.
    EXPECT_EQ(CameraResult(9), control.StartCapture(Code("stil"), nullptr));
    ASSERT_EQ(kStatusOk, control.StopCapture(0, nullptr));
    EXPECT_EQ(0u, Status().p0Bit24);
    EXPECT_EQ(kStatusOk, control.StartCapture(Code("stil"), nullptr));
    // Exactly one new file, the still: the stopped lapse and the refused capture added none.
    EXPECT_EQ(1u, NewFiles().size());

    // The packed parameter of 'tlap' is a value, not an address: count 2 in bits 24 to 31,
    // size 1 in bits 16 to 23, no delay.
    const auto packed = [](LONG_PTR value) { return reinterpret_cast<LONG*>(value); };
    // 0x02010000 is 2 in the top byte, 1 in the next and 0 in the low 16 bits, so two shots follow
    // at once. 0x00010000 has the same size but a count of 0, which is refused with result 3.
    ASSERT_EQ(kStatusOk, control.StartCapture(Code("tlap"), packed(0x02010000)));
    EXPECT_EQ(2u, NewFiles().size());
    EXPECT_EQ(CameraResult(3), control.StartCapture(Code("tlap"), packed(0x00010000)))
        << "a count of 0 is not the camera's";
}

TEST_P(FeaturesE2eTest, TheS1ModeIsSetAndReadBack) {
    // Starts at a value that is no mode, so a call that succeeds without writing its result is
    // noticed.
    LONG mode = -1;
    ASSERT_EQ(kStatusOk, control.GetS1Mode(&mode));
    EXPECT_EQ(0, mode);
    ASSERT_EQ(kStatusOk, control.SetS1Mode(1));
    ASSERT_EQ(kStatusOk, control.GetS1Mode(&mode));
    EXPECT_EQ(1, mode);
    // The status has to agree with the mode just set, not only the call that reads the mode back.
    EXPECT_EQ(1u, Status().p0Bit25);
    ASSERT_EQ(kStatusOk, control.SetS1Mode(0));
    ASSERT_EQ(kStatusOk, control.GetS1Mode(&mode));
    EXPECT_EQ(0, mode);
}

// The tests above are parameterised and run only through this instantiation. They must hold for
// both bindings, so whatever needs the camera object itself is guarded by InProcessCamera().
LUMENO_BOTH_BINDINGS(FeaturesE2eTest);

}  // namespace
}  // namespace lumeno::testing
