/*
 * Converts an in-memory 24-bit bitmap into complete BMP or PNG file bytes. Both converters start
 * with ReadBitmap, which checks the header and the row data and gives nothing for a block it can't
 * use. The BMP path then copies header and rows unchanged behind a file header. The PNG path
 * reorders the pixels, wraps them with StoredZlib and writes them as checksummed chunks.
 */
#include "Images.h"

#include <array>
#include <cstring>
#include <string_view>

#include "HostRecords.h"

namespace tesselo::cli {
namespace {

struct Bitmap {
    std::uint32_t width;
    std::uint32_t height;
    std::size_t stride;
    // A view into the caller's block, which must outlive this struct.
    std::span<const std::uint8_t> rows;  // bottom row first
};

std::optional<Bitmap> ReadBitmap(std::span<const std::uint8_t> block) {
    BitmapInfoHeader header;
    if (block.size() < sizeof header) {
        return std::nullopt;
    }
    // Copied rather than cast, since the block's address need not be aligned for the header's
    // 4-byte fields.
    std::memcpy(&header, block.data(), sizeof header);
    if (header.size != sizeof header || header.bitCount != 24 || header.compression != 0 ||
        header.width <= 0 || header.height <= 0) {
        return std::nullopt;
    }
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and gets a stride of 16,
    // while width 4 needs 12 and stays at 12.
    Bitmap bitmap{static_cast<std::uint32_t>(header.width),
                  static_cast<std::uint32_t>(header.height),
                  ((3 * static_cast<std::size_t>(header.width) + 3) / 4) * 4,
                  {}};
    std::size_t needed = bitmap.stride * bitmap.height;
    // The subtraction can't wrap because the size was checked against the header above. Bytes
    // beyond the rows are allowed and left out of the view.
    if (block.size() - sizeof header < needed) {
        return std::nullopt;
    }
    bitmap.rows = block.subspan(sizeof header, needed);
    return bitmap;
}

void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void PutBe(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 3; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// The CRC that PNG requires, taken a byte at a time through a table built on the first call. The
// starting value and the final inversion are part of the standard, so both must stay.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    static const auto kTable = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            table[n] = c;
        }
        return table;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) {
        crc = kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t Adler32(std::span<const std::uint8_t> bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : bytes) {
        // Reducing at each step keeps both sums below 65521, so nothing overflows and each fits
        // its 16-bit half. The single byte 97 gives a = 98, b = 98 and the result 0x00620062.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void PutChunk(std::vector<std::uint8_t>& out, std::string_view type,
              std::span<const std::uint8_t> data) {
    PutBe(out, static_cast<std::uint32_t>(data.size()));
    // Marked after the length is written, because the CRC covers the type and data but not the
    // length.
    std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    PutBe(out, Crc32(std::span(out).subspan(start)));
}

// A zlib stream of stored deflate blocks: no compressor needed, any reader takes it.
std::vector<std::uint8_t> StoredZlib(std::span<const std::uint8_t> raw) {
    constexpr std::size_t kMaxStored = 65535;
    std::vector<std::uint8_t> out = {0x78, 0x01};
    std::size_t offset = 0;
    // The body runs at least once, so empty input still gets the final block a deflate stream
    // needs. 70000 bytes become a block of 65535 with flag 0 and one of 4465 with flag 1.
    do {
        std::size_t length = std::min(kMaxStored, raw.size() - offset);
        bool last = offset + length == raw.size();
        out.push_back(last ? 1 : 0);
        PutLe(out, static_cast<std::uint32_t>(length), 2);
        // A stored block repeats its length with the bits inverted, which readers compare: 0x1171
        // is followed by 0xEE8E.
        PutLe(out, static_cast<std::uint32_t>(~length & 0xFFFF), 2);
        out.insert(out.end(), raw.begin() + offset, raw.begin() + offset + length);
        offset += length;
    } while (offset < raw.size());
    PutBe(out, Adler32(raw));
    return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> BmpFromBitmap(std::span<const std::uint8_t> block) {
    auto bitmap = ReadBitmap(block);
    if (!bitmap) {
        return std::nullopt;
    }
    constexpr std::uint32_t kFileHeader = 14;
    // For a 2 by 2 image the stride is 8, so the rows take 16 bytes, the body 56 and the file 70,
    // with pixels starting at 54.
    std::size_t body = sizeof(BitmapInfoHeader) + bitmap->rows.size();
    std::vector<std::uint8_t> out = {'B', 'M'};
    PutLe(out, static_cast<std::uint32_t>(kFileHeader + body), 4);
    PutLe(out, 0, 4);
    PutLe(out, kFileHeader + sizeof(BitmapInfoHeader), 4);
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(body));
    return out;
}

std::optional<std::vector<std::uint8_t>> PngFromBitmap(std::span<const std::uint8_t> block) {
    auto bitmap = ReadBitmap(block);
    if (!bitmap) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> raw;
    // One filter byte and three colour bytes per pixel for each row; the bitmap's row padding is
    // not carried over.
    raw.reserve((1 + 3 * std::size_t{bitmap->width}) * bitmap->height);
    for (std::uint32_t y = 0; y < bitmap->height; ++y) {
        // PNG rows run from the top; the bitmap's from the bottom, in blue, green, red.
        const std::uint8_t* row = bitmap->rows.data() + (bitmap->height - 1 - y) * bitmap->stride;
        raw.push_back(0);  // filter: none
        for (std::uint32_t x = 0; x < bitmap->width; ++x) {
            raw.push_back(row[3 * x + 2]);
            raw.push_back(row[3 * x + 1]);
            raw.push_back(row[3 * x]);
        }
    }
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBe(header, bitmap->width);
    PutBe(header, bitmap->height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
    // Readers rely on this order: IHDR first, IEND last.
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", StoredZlib(raw));
    PutChunk(out, "IEND", {});
    return out;
}

}  // namespace tesselo::cli
