/*
 * Checks the conversion between the host's file reference, one text such as 1:DIR/FILE.TXT with a
 * separate drive field, and the camera's record with drive, path and name in fixed fields. Parsing
 * splits the text and refuses names outside the 8.3 form; formatting joins the fields again, and
 * one test runs both in turn. Some records are filled with junk bytes beforehand, to prove that
 * the code under test writes the unused bytes itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "protocol/ByteOrder.h"
#include "records/FileNames.h"

using namespace tesselo::records;

namespace {

// Text longer than the field is cut at its size and then has no NUL. The 0xCC fill keeps bytes
// that no line sets from passing as zeros.
HostFileRef Ref(const std::string& text, SHORT drive = 0, WORD format = 1) {
    HostFileRef ref;
    std::memset(&ref, 0xCC, sizeof ref);
    ref.format = format;
    ref.drive = drive;
    std::memset(ref.text, 0, sizeof ref.text);
    std::memcpy(ref.text, text.data(), std::min(text.size(), sizeof ref.text));
    return ref;
}

// strnlen stops at the field size, since a full field has no NUL.
std::string Field(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

// A drive prefix in the text wins over the drive field, so 7: with field 1 gives 7. Without a
// prefix the field is widened with its sign, -1 to 0xFFFFFFFF. A prefix that is no number, X:,
// gives 0 and not the field's 9. The longest path here has 30 letters and a slash, which leaves
// one of the 32 bytes for the NUL.
TEST(ParseHostFileRefTest, SplitsDrivePathAndName) {
    struct Case {
        std::string text;
        SHORT driveField;
        std::uint32_t drive;
        std::string path, name;
    } cases[] = {
        {"1:DIR/SUB/FILE.TXT", 0, 1, "DIR/SUB/", "FILE.TXT"},
        {"DIR/FILE.TXT", 2, 2, "DIR/", "FILE.TXT"},
        {"DIR/FILE.TXT", -1, 0xFFFFFFFF, "DIR/", "FILE.TXT"},
        {"3:FILE.TXT", 0, 3, "", "FILE.TXT"},
        {"3:DIR/", 0, 3, "DIR/", ""},
        {"3:", 0, 3, "", ""},
        {"7:FILE.TXT", 1, 7, "", "FILE.TXT"},
        {"  -2:A", 9, 0xFFFFFFFE, "", "A"},
        {"X:A", 9, 0, "", "A"},
        {"FILE", 4, 4, "", "FILE"},
        {"1:" + std::string(30, 'P') + "/ABCDEFGH.TXT", 0, 1, std::string(30, 'P') + "/",
         "ABCDEFGH.TXT"},
        {"1:ABC.", 0, 1, "", "ABC."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HostFileRef ref = Ref(c.text, c.driveField);
        CameraFileName name;
        std::memset(&name, 0xAA, sizeof name);
        ASSERT_EQ(0, ParseHostFileRef(&ref, &name));
        EXPECT_EQ(c.drive, tesselo::protocol::ReadBE32(name.drive, 0));
        EXPECT_EQ(c.path, Field(name.path, sizeof name.path));
        EXPECT_EQ(c.name, Field(name.name, sizeof name.name));
        // Every byte the texts do not use is 0.
        for (size_t i = c.path.size(); i < sizeof name.path; ++i) {
            ASSERT_EQ(0, name.path[i]);
        }
        for (size_t i = c.name.size(); i < sizeof name.name; ++i) {
            ASSERT_EQ(0, name.name[i]);
        }
    }
}

// A name has at most 8 characters, then at most one dot with up to 3 more, and nothing may be
// missing before the dot. A path of 31 letters and a slash would fill all 32 bytes and is refused.
// Formats 0 and 2 fail even with a good name.
TEST(ParseHostFileRefTest, RefusesWhatIsNotAFileName) {
    struct Case {
        std::string text;
        WORD format;
    } cases[] = {
        {"1:ABCDEFGHI.TXT", 1}, {"1:A.B.C", 1},         {"1:.TXT", 1},
        {"1:ABC.DEFG", 1},      {"1:ABCDEFGHIJKLM", 1}, {"1:" + std::string(31, 'P') + "/X", 1},
        {"1:FILE.TXT", 0},      {"1:FILE.TXT", 2},      {"A/B:C", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HostFileRef ref = Ref(c.text, 0, c.format);
        CameraFileName name;
        EXPECT_EQ(-100008, ParseHostFileRef(&ref, &name));
    }
}

TEST(ParseHostFileRefTest, TakesATextThatFillsItsFieldWithoutNul) {
    HostFileRef ref = Ref("");
    // The parse has to stop at the field size by itself, as no NUL ends the text.
    std::memset(ref.text, 'A', sizeof ref.text);
    CameraFileName name;
    EXPECT_EQ(-100008, ParseHostFileRef(&ref, &name)) << "64 characters of name";
}

TEST(FormatHostFileRefTest, WritesFormatDriveAndText) {
    CameraFileName name{};
    std::strcpy(name.path, "DIR/");
    std::strcpy(name.name, "FILE.TXT");
    HostFileRef ref;
    std::memset(&ref, 0xCC, sizeof ref);
    ASSERT_EQ(0, FormatHostFileRef(&name, &ref));
    EXPECT_EQ(1, ref.format);
    EXPECT_EQ(0, ref.drive);
    EXPECT_STREQ("0:DIR/FILE.TXT", ref.text);
    name.name[0] = 0;
    FormatHostFileRef(&name, &ref);
    EXPECT_STREQ("0:DIR/", ref.text);

    // A drive beyond 16 bits keeps its low 16 bits; fields without NUL are taken whole.
    tesselo::protocol::WriteBE32(name.drive, 0, 0x0001FFFF);
    // The drive 0x0001FFFF keeps 0xFFFF, which is -1 as a SHORT, and the text shows that value
    // too. Its 3 + 32 + 16 characters and the NUL still fit the text field.
    std::memset(name.path, 'P', sizeof name.path);
    std::memset(name.name, 'N', sizeof name.name);
    FormatHostFileRef(&name, &ref);
    EXPECT_EQ(-1, ref.drive);
    EXPECT_EQ("-1:" + std::string(32, 'P') + std::string(16, 'N'), std::string(ref.text));
}

// The comparison covers whole records, so it holds only if the parse clears unused bytes. The
// drives stay within 16 bits, since formatting would cut a larger one.
TEST(FormatHostFileRefTest, FormatThenParseGivesTheSameRecord) {
    struct Case {
        std::int32_t drive;
        const char* path;
        const char* name;
    } cases[] = {{0, "", ""},
                 {1, "DIR/", "A.B"},
                 {-32768, "A/B/C/", "ABCDEFGH.XYZ"},
                 {32767, "012345678901234567890123456789/", ""},
                 {2, "SYSTEM/", "APP"}};
    for (const auto& c : cases) {
        CameraFileName original{};
        tesselo::protocol::WriteBE32(original.drive, 0, static_cast<std::uint32_t>(c.drive));
        std::strcpy(original.path, c.path);
        std::strcpy(original.name, c.name);
        HostFileRef ref;
        FormatHostFileRef(&original, &ref);
        // Not initialised, so the bytes compared below must come from the parse.
        CameraFileName parsed;
        ASSERT_EQ(0, ParseHostFileRef(&ref, &parsed)) << ref.text;
        EXPECT_EQ(0, std::memcmp(&original, &parsed, sizeof original)) << ref.text;
    }
}

// The result ends with a slash even when the path has none: DIR gives DIR/ and an empty path gives
// a lone slash. A leading slash ends the first folder at once.
TEST(TopFolderOfPathTest, GivesTheFirstFolderWithItsSlash) {
    struct Case {
        const char* path;
        const char* top;
    } cases[] = {{"DIR/SUB/", "DIR/"}, {"DIR", "DIR/"}, {"", "/"}, {"/DIR/", "/"}};
    for (const auto& c : cases) {
        char path[32] = {};
        std::strcpy(path, c.path);
        char top[kTopFolderSize];
        TopFolderOfPath(path, sizeof path, top);
        EXPECT_STREQ(c.top, top) << c.path;
    }
    char full[32];
    std::memset(full, 'F', sizeof full);
    char top[kTopFolderSize];
    std::memset(top, 0xCC, sizeof top);
    TopFolderOfPath(full, sizeof full, top);
    EXPECT_EQ(std::string(32, 'F') + "/", std::string(top));
    // A full field needs 32 characters, a slash and a NUL, 34 bytes in all, so the NUL is at index
    // 33.
    EXPECT_EQ(0, top[33]);
}

}  // namespace
