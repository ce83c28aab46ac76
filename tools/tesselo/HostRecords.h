// The records the host exchanges with the control, laid out as the host sees them: plain
// little-endian structs whose addresses travel through IDispatch as numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesselo::cli {

// Seven 16-bit fields make 14 bytes with 2-byte alignment, so a second time can follow the first
// at offset 26 in HostFileInfo without padding.
struct CameraDateTime {
    std::uint16_t year;
    std::uint16_t month;
    std::uint16_t day;
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    std::uint16_t reserved;
};
static_assert(sizeof(CameraDateTime) == 14);

// Three words (12 bytes) and six 32-byte texts (192) put ucRevision at 204; the nine words from
// there put identifyWord at 240. The asserts stop the build if a changed field shifts these
// offsets.
struct CameraSpecification {
    std::uint32_t recordVersion;
    std::uint32_t hardwareRevision;        // 'hwrv'
    std::uint32_t firmwareRevision;        // 'fwrv'
    char vendor[32];                       // 'vdid'
    char product[32];                      // 'ptid'
    char firmwareName[32];                 // 'fwcn'
    char colourCodecName[32];              // 'cccn'
    char cameraName[32];                   // 'cacn'
    char imageProcessorName[32];           // 'ipcn'
    std::uint32_t ucRevision;              // 'ucrv'
    std::uint32_t colourCodecVersion;      // 'ccsv'
    std::uint32_t cameraRevision;          // 'carv'
    std::uint32_t imageProcessorRevision;  // 'iprn'
    std::uint32_t pictureCount;            // 'pcnt'
    std::uint32_t shotCount;               // 'scnt'
    std::uint32_t ramSize;                 // 'rams'
    std::uint32_t parameterMemorySize;     // 'hprs'
    std::uint32_t serialNumber;            // 'sern'
    std::uint32_t identifyWord;
    char identifyText[32];
};
static_assert(sizeof(CameraSpecification) == 276);
static_assert(offsetof(CameraSpecification, ucRevision) == 204);
static_assert(offsetof(CameraSpecification, identifyWord) == 240);

// Nineteen 4-byte words, 76 bytes in all. The five zero words hold their places: with the four
// before them they put storeFull at 9 * 4 = 36, so they can't be removed even if nothing reads
// them.
struct CameraStatus {
    std::uint32_t recordVersion;
    std::uint32_t newFiles;  // Q1
    std::uint32_t files;     // Q0
    std::int32_t power;      // 1, 255, -1 or -255
    std::uint32_t zero[5];
    std::uint32_t storeFull;
    std::uint32_t errorWaiting;
    std::uint32_t clockSet;
    std::uint32_t mediumPresent;
    std::uint32_t timeLapseRunning;
    std::uint32_t fileNew;
    std::uint32_t s1Mode;
    std::uint32_t p0;
    std::uint32_t p1;
    std::uint32_t p2;
};
static_assert(sizeof(CameraStatus) == 76);
static_assert(offsetof(CameraStatus, storeFull) == 36);
static_assert(offsetof(CameraStatus, p0) == 64);

struct CameraErrorReport {
    CameraDateTime time;
    // Fills bytes 14 and 15, where alignment would otherwise leave an unnamed gap before number at
    // 16.
    std::uint16_t unused;
    std::uint32_t number;
    char text[64];
};
static_assert(sizeof(CameraErrorReport) == 84);
static_assert(offsetof(CameraErrorReport, number) == 16);

// The widest member is 2 bytes, so the record needs only 2-byte alignment and ends at 2 + 2 + 64 =
// 68 without padding.
struct HostFileRef {
    std::uint16_t format;
    std::int16_t drive;
    char text[64];
};
static_assert(sizeof(HostFileRef) == 68);

struct HostFileInfo {
    std::uint32_t recordVersion;
    std::uint32_t compression;  // 'imcn'
    // Signed so that -1 stays distinct from an empty file's 0; test for it before using the value
    // as a length.
    std::int32_t size;          // -1 when the camera gave none
    // The two times fill bytes 12 to 39, which leaves depth on a 4-byte boundary at 40.
    CameraDateTime created;
    CameraDateTime modified;
    std::uint32_t depth;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t zero[2];
    std::uint32_t one;
    std::uint32_t hasAudio;
    char compressionText[32];
    char text[64];
};
static_assert(sizeof(HostFileInfo) == 164);
static_assert(offsetof(HostFileInfo, created) == 12);
static_assert(offsetof(HostFileInfo, depth) == 40);
static_assert(offsetof(HostFileInfo, hasAudio) == 64);
static_assert(offsetof(HostFileInfo, text) == 100);

// The fixed part of a feature value; 4, 16 or 32 value bytes follow by kind.
struct FeatureValueHead {
    std::uint32_t code;
    // Read this before the value: it decides how many bytes follow, for a whole record of 12, 24
    // or 40 bytes.
    std::uint32_t kind;
};
static_assert(sizeof(FeatureValueHead) == 8);
inline constexpr std::uint32_t kKindText = 8;
inline constexpr std::uint32_t kKindBytes = 7;

// The fixed part of a feature capability; the form's part follows at offset 40.
struct FeatureCapabilityHead {
    std::uint32_t code;
    // Tells how to read the part at offset 40, so it has to be checked against the kForm constants
    // first.
    std::uint32_t form;
    char name[32];
};
static_assert(sizeof(FeatureCapabilityHead) == 40);
inline constexpr std::uint32_t kFormList = 9;
inline constexpr std::uint32_t kFormRange = 1;
inline constexpr std::uint32_t kFormSignedRange = 2;
// A full list takes 48 * 36 = 1728 bytes.
inline constexpr std::size_t kCapabilityListEntries = 48;
inline constexpr std::size_t kCapabilityListEntrySize = 36;

struct BitmapInfoHeader {
    std::uint32_t size;
    std::int32_t width;
    // Signed because a negative height marks top-down rows in this format; ReadBitmap in
    // Images.cpp accepts only positive ones.
    std::int32_t height;
    std::uint16_t planes;
    std::uint16_t bitCount;
    std::uint32_t compression;
    std::uint32_t sizeImage;
    std::int32_t xPelsPerMeter;
    std::int32_t yPelsPerMeter;
    std::uint32_t clrUsed;
    std::uint32_t clrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

}  // namespace tesselo::cli
