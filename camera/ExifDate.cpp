/*
 * Finds the date a picture was taken in its Exif data, and builds a small Exif block that carries
 * such a date. FromJpeg walks the JPEG segments to the Exif one and passes its payload to
 * FromTiff, which looks the date up through TiffView. TiffView hides the byte order and answers
 * reads outside the block with 0, so lookups on damaged data end in "not found". BuildTiff writes
 * the layout that FromTiff reads, always big-endian.
 */
#include "camera/ExifDate.h"

#include "camera/ByteOrder.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace lumeno {

namespace {

constexpr std::uint16_t kTagDateTime = 0x0132;
constexpr std::uint16_t kTagExifIfd = 0x8769;
constexpr std::uint16_t kTagDateTimeOriginal = 0x9003;
constexpr std::uint16_t kTypeAscii = 2;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::size_t kDateTextSize = 20;  // "YYYY:MM:DD HH:MM:SS" and its NUL

// A TIFF block in either byte order; every read is checked against its size.
class TiffView {
  public:
    // little_ has to be set before U16(2) runs, because the check value 42 is itself stored in the
    // block's byte order: 2A 00 after "II", 00 2A after "MM".
    explicit TiffView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {
        if (bytes_.size() >= 8 && bytes_[0] == 'I' && bytes_[1] == 'I') {
            little_ = true;
            valid_ = true;
        } else if (bytes_.size() >= 8 && bytes_[0] == 'M' && bytes_[1] == 'M') {
            valid_ = true;
        }
        valid_ = valid_ && U16(2) == 42;
    }

    bool Valid() const { return valid_; }

    bool Has(std::size_t offset, std::size_t count) const {
        // Comparing count with the space left, not offset + count with the size, keeps a huge
        // offset from wrapping round; the first test keeps the subtraction from going below zero.
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }

    std::uint16_t U16(std::size_t offset) const {
        if (!Has(offset, 2)) {
            return 0;
        }
        return little_ ? static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8)
                       : ReadBE16(bytes_.data(), offset);
    }

    std::uint32_t U32(std::size_t offset) const {
        if (!Has(offset, 4)) {
            return 0;
        }
        if (!little_) {
            return ReadBE32(bytes_.data(), offset);
        }
        return static_cast<std::uint32_t>(bytes_[offset]) |
               static_cast<std::uint32_t>(bytes_[offset + 1]) << 8 |
               static_cast<std::uint32_t>(bytes_[offset + 2]) << 16 |
               static_cast<std::uint32_t>(bytes_[offset + 3]) << 24;
    }

    // The value offset of an IFD entry with this tag, or 0 when absent.
    std::uint32_t FindEntry(std::uint32_t ifdOffset, std::uint16_t tag, std::uint16_t* type,
                            std::uint32_t* count) const {
        // An offset outside the block gives 0 entries here, and the size check that follows then
        // fails. An IFD is a 2-byte entry count followed by 12-byte entries.
        std::uint16_t entries = U16(ifdOffset);
        if (!Has(ifdOffset, 2 + std::size_t{entries} * 12)) {
            return 0;
        }
        for (std::uint16_t i = 0; i < entries; ++i) {
            std::size_t entry = ifdOffset + 2 + std::size_t{i} * 12;
            if (U16(entry) == tag) {
                *type = U16(entry + 2);
                *count = U32(entry + 4);
                // This is the position of the entry's value field, not the value. It is at least
                // 10 (0 + 2 + 8), so 0 is free to mean "absent". type and count are written only
                // when the tag is found.
                return static_cast<std::uint32_t>(entry + 8);
            }
        }
        return 0;
    }

    std::optional<CameraDateTime> DateAt(std::uint32_t ifdOffset, std::uint16_t tag) const {
        std::uint16_t type = 0;
        std::uint32_t count = 0;
        std::uint32_t field = FindEntry(ifdOffset, tag, &type, &count);
        // A count of 19 is accepted too, for a text stored without its NUL.
        if (field == 0 || type != kTypeAscii || count < kDateTextSize - 1) {
            return std::nullopt;
        }
        // Nineteen characters cannot fit in the 4-byte value field, so the field holds the text's
        // offset from the start of the block.
        std::size_t textOffset = U32(field);
        if (!Has(textOffset, kDateTextSize - 1)) {
            return std::nullopt;
        }
        // sscanf needs a terminated string, which the block does not promise; the copy supplies
        // the NUL.
        std::string text(
            bytes_.begin() + static_cast<std::ptrdiff_t>(textOffset),
            bytes_.begin() + static_cast<std::ptrdiff_t>(textOffset + kDateTextSize - 1));
        CameraDateTime when;
        char colon1 = 0, colon2 = 0, space = 0, colon3 = 0, colon4 = 0;
        int consumed = 0;
        // The 11 conversions do not include %n. Requiring 19 consumed characters refuses fields
        // with missing digits: "2004:5:17 08:30:00" matches the pattern but consumes only 18.
        if (std::sscanf(text.c_str(), "%4d%c%2d%c%2d%c%2d%c%2d%c%2d%n", &when.year, &colon1,
                        &when.month, &colon2, &when.day, &space, &when.hour, &colon3, &when.minute,
                        &colon4, &when.second, &consumed) != 11 ||
            consumed != 19 || colon1 != ':' || colon2 != ':' || space != ' ' || colon3 != ':' ||
            colon4 != ':' || !when.IsValid()) {
            return std::nullopt;
        }
        return when;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    bool little_ = false;
    bool valid_ = false;
};

// Writes one 12-byte entry: tag, type, count, value. The vector must already reach at + 12. The
// value goes out as 4 big-endian bytes, which suits an offset or a single LONG; a shorter type
// would have to be left-aligned instead.
void PutEntry(std::vector<std::uint8_t>& tiff, std::size_t at, std::uint16_t tag,
              std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    WriteBE16(tiff.data(), at, tag);
    WriteBE16(tiff.data(), at + 2, type);
    WriteBE32(tiff.data(), at + 4, count);
    WriteBE32(tiff.data(), at + 8, value);
}

}  // namespace

std::optional<CameraDateTime> ExifDate::FromTiff(std::span<const std::uint8_t> tiff) {
    TiffView view(tiff);
    if (!view.Valid()) {
        return std::nullopt;
    }
    std::uint32_t ifd0 = view.U32(4);
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::uint32_t exifField = view.FindEntry(ifd0, kTagExifIfd, &type, &count);
    if (exifField != 0 && type == kTypeLong) {
        // An Exif IFD without a usable original date does not end the search; DateTime in IFD0 is
        // tried next.
        if (auto original = view.DateAt(view.U32(exifField), kTagDateTimeOriginal)) {
            return original;
        }
    }
    return view.DateAt(ifd0, kTagDateTime);
}

std::optional<CameraDateTime> ExifDate::FromJpeg(std::span<const std::uint8_t> jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) {
        return std::nullopt;
    }
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xDA || marker == 0xD9) {
            break;  // the picture data starts: no metadata beyond this point
        }
        std::size_t length = ReadBE16(jpeg.data(), at + 2);
        // The length counts its own two bytes but not the marker. Below 2, length - 2 would wrap
        // round. With at = 2 and length 16, the payload is bytes 6 to 19 and the next marker is at
        // 20.
        if (length < 2 || at + 2 + length > jpeg.size()) {
            break;
        }
        auto payload = jpeg.subspan(at + 4, length - 2);
        static constexpr std::uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
        if (marker == 0xE1 && payload.size() > 6 &&
            std::equal(kExifId, kExifId + 6, payload.begin())) {
            // TIFF offsets count from the byte after the identifier, hence the cut. The first Exif
            // segment settles the result, even when it has no date.
            return FromTiff(payload.subspan(6));
        }
        at += 2 + length;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> ExifDate::BuildTiff(const CameraDateTime& when) {
    // header 8 | IFD0 at 8: 2 entries (30 bytes) | Exif IFD at 38: 1 entry (18) | texts at 56 and
    // 76
    constexpr std::uint32_t kIfd0 = 8;
    constexpr std::uint32_t kExifIfd = 38;
    constexpr std::uint32_t kDateText = 56;
    constexpr std::uint32_t kOriginalText = 76;
    // 96 is 76 + 20, the end of the second text. The zero fill also supplies the NUL after each
    // text and the 4-byte "no next IFD" offset that closes each IFD.
    std::vector<std::uint8_t> tiff(96, 0);
    tiff[0] = 'M';
    tiff[1] = 'M';
    WriteBE16(tiff.data(), 2, 42);
    WriteBE32(tiff.data(), 4, kIfd0);
    WriteBE16(tiff.data(), kIfd0, 2);
    // Entries go in ascending tag order, as TIFF requires: 0x0132 at byte 10, then 0x8769 at byte
    // 22.
    PutEntry(tiff, kIfd0 + 2, kTagDateTime, kTypeAscii, kDateTextSize, kDateText);
    PutEntry(tiff, kIfd0 + 14, kTagExifIfd, kTypeLong, 1, kExifIfd);
    WriteBE16(tiff.data(), kExifIfd, 1);
    PutEntry(tiff, kExifIfd + 2, kTagDateTimeOriginal, kTypeAscii, kDateTextSize, kOriginalText);
    char text[kDateTextSize + 12];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", when.year, when.month,
                  when.day, when.hour, when.minute, when.second);
    std::copy(text, text + kDateTextSize - 1, tiff.begin() + kDateText);
    std::copy(text, text + kDateTextSize - 1, tiff.begin() + kOriginalText);
    return tiff;
}

}  // namespace lumeno
