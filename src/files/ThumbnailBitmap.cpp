#include "files/ThumbnailBitmap.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "protocol/StatusCodes.h"

namespace tesselo::files {
namespace {

constexpr size_t kGroupSize = 4;  // Cb, Y0, Cr, Y1: two pixels sharing their chroma
constexpr size_t kBytesPerPixel = 3;
constexpr WORD kPlanes = 1;
constexpr WORD kBitsPerPixel = 24;

void WriteLE16(BYTE* bytes, size_t offset, WORD value) {
    bytes[offset] = static_cast<BYTE>(value);
    bytes[offset + 1] = static_cast<BYTE>(value >> 8);
}

void WriteLE32(BYTE* bytes, size_t offset, std::uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<BYTE>(value >> (8 * i));
    }
}

BYTE Clamp(int value) {
    return static_cast<BYTE>(std::clamp(value, 0, 255));
}

// What a group's chroma adds to the luma of each of its pixels. The factors are the JFIF
// (BT.601 full-range) ones in 16.16 fixed point: since 65536 x Y is a whole multiple of
// 65536, (65536 x Y + X) >> 16 is exactly Y + (X >> 16), so the products are formed once a
// group rather than once a pixel. C++20 shifts negative values arithmetically: rounding
// towards minus infinity.
struct ChromaTerms {
    int blue;
    int green;
    int red;
};

ChromaTerms ChromaTermsOf(int cb, int cr) {
    const int u = cb - 128;
    const int v = cr - 128;
    return {(116129 * u) >> 16, (-22553 * u - 46801 * v) >> 16, (91881 * v) >> 16};
}

void PutPixel(int luma, const ChromaTerms& chroma, BYTE* bgr) {
    bgr[0] = Clamp(luma + chroma.blue);
    bgr[1] = Clamp(luma + chroma.green);
    bgr[2] = Clamp(luma + chroma.red);
}

// Pixels `from` (even) to `width` of one row, one group at a time.
void ConvertPixels(const BYTE* source, size_t from, size_t width, BYTE* destination) {
    for (size_t x = from; x < width; x += 2) {
        const BYTE* group = source + x / 2 * kGroupSize;
        const ChromaTerms chroma = ChromaTermsOf(group[0], group[2]);
        PutPixel(group[1], chroma, destination + x * kBytesPerPixel);
        if (x + 1 < width) {
            PutPixel(group[3], chroma, destination + (x + 1) * kBytesPerPixel);
        }
    }
}

#if defined(__SSE2__)
// SSE2 is part of every x86-64 processor: sixteen pixels at a time there, the same
// arithmetic in 16-bit lanes. Where a factor does not fit a signed 16-bit lane it is split
// into a whole multiple of 65536 and a remainder that does, which keeps every result exact:
// 116129 = 2 x 65536 - 14943, 91881 = 65536 + 26345, -46801 = -65536 + 18735.
constexpr size_t kVectorPixels = 16;

struct Channels {
    __m128i blue;
    __m128i green;
    __m128i red;
};

// Eight pixels' channels, before clamping, from four groups.
Channels EightPixels(__m128i groups) {
    // Lanes alternate Cb|Y0 and Cr|Y1: the high bytes are the lumas in pixel order, the low
    // bytes the chroma of each group, Cb then Cr.
    const __m128i luma = _mm_srli_epi16(groups, 8);
    const __m128i chroma =
        _mm_sub_epi16(_mm_and_si128(groups, _mm_set1_epi16(0xFF)), _mm_set1_epi16(128));
    // Even lanes (Cb): blue's term; odd lanes (Cr): red's term.
    const __m128i blueRed = _mm_add_epi16(
        _mm_mulhi_epi16(chroma,
                        _mm_set_epi16(26345, -14943, 26345, -14943, 26345, -14943, 26345, -14943)),
        _mm_mullo_epi16(chroma, _mm_set_epi16(1, 2, 1, 2, 1, 2, 1, 2)));
    // Green's term a group, in 32-bit lanes: (-22553 u + 18735 v) >> 16, less v.
    const __m128i greenSum = _mm_madd_epi16(
        chroma, _mm_set_epi16(18735, -22553, 18735, -22553, 18735, -22553, 18735, -22553));
    const __m128i green = _mm_sub_epi32(_mm_srai_epi32(greenSum, 16), _mm_srai_epi32(chroma, 16));
    // Each group's term goes to both of its pixels.
    constexpr int kFirst = _MM_SHUFFLE(2, 2, 0, 0);
    constexpr int kSecond = _MM_SHUFFLE(3, 3, 1, 1);
    const __m128i blue = _mm_shufflehi_epi16(_mm_shufflelo_epi16(blueRed, kFirst), kFirst);
    const __m128i red = _mm_shufflehi_epi16(_mm_shufflelo_epi16(blueRed, kSecond), kSecond);
    const __m128i greenBoth = _mm_shufflehi_epi16(_mm_shufflelo_epi16(green, kFirst), kFirst);
    return {_mm_add_epi16(luma, blue), _mm_add_epi16(luma, greenBoth), _mm_add_epi16(luma, red)};
}

// Four pixels of blue, green, red and a zero byte as 12 bytes of blue, green and red at the
// start of the vector, the last 4 bytes zero.
__m128i Packed(__m128i bgrx) {
    const __m128i pairs =
        _mm_or_si128(_mm_and_si128(bgrx, _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF)),
                     _mm_and_si128(_mm_srli_epi64(bgrx, 8),
                                   _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000),
                                                 0x0000FFFF, static_cast<int>(0xFF000000))));
    return _mm_or_si128(_mm_and_si128(pairs, _mm_set_epi32(0, 0, 0x0000FFFF, -1)),
                        _mm_and_si128(_mm_srli_si128(pairs, 2),
                                      _mm_set_epi32(0, -1, static_cast<int>(0xFFFF0000), 0)));
}

// Sixteen pixels (eight groups, 32 bytes) to 48 bytes of blue, green, red; clamping is the
// saturation of the narrowing to bytes.
void SixteenPixels(const BYTE* source, BYTE* destination) {
    const Channels first = EightPixels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)));
    const Channels second =
        EightPixels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16)));
    const __m128i blue = _mm_packus_epi16(first.blue, second.blue);
    const __m128i green = _mm_packus_epi16(first.green, second.green);
    const __m128i red = _mm_packus_epi16(first.red, second.red);
    const __m128i zero = _mm_setzero_si128();
    const __m128i blueGreenLow = _mm_unpacklo_epi8(blue, green);
    const __m128i blueGreenHigh = _mm_unpackhi_epi8(blue, green);
    const __m128i redLow = _mm_unpacklo_epi8(red, zero);
    const __m128i redHigh = _mm_unpackhi_epi8(red, zero);
    const __m128i p0 = Packed(_mm_unpacklo_epi16(blueGreenLow, redLow));
    const __m128i p1 = Packed(_mm_unpackhi_epi16(blueGreenLow, redLow));
    const __m128i p2 = Packed(_mm_unpacklo_epi16(blueGreenHigh, redHigh));
    const __m128i p3 = Packed(_mm_unpackhi_epi16(blueGreenHigh, redHigh));
    auto* out = reinterpret_cast<__m128i*>(destination);
    _mm_storeu_si128(out, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
}
#endif

// One source row to one bitmap row: whole runs of sixteen pixels through the vector form
// where there is one, the rest (and everything elsewhere) a group at a time.
void ConvertRow(const BYTE* source, size_t width, BYTE* destination) {
    size_t x = 0;
#if defined(__SSE2__)
    for (; x + kVectorPixels <= width; x += kVectorPixels) {
        SixteenPixels(source + x / 2 * kGroupSize, destination + x * kBytesPerPixel);
    }
#endif
    ConvertPixels(source, x, width, destination);
}

}  // namespace

void WriteBitmapRows(const BYTE* image, size_t width, size_t height, BYTE* rows, size_t stride) {
    const size_t sourceStride = (width + 1) / 2 * kGroupSize;
    for (size_t row = 0; row < height; ++row) {
        ConvertRow(image + row * sourceStride, width, rows + (height - 1 - row) * stride);
    }
}

LONG BuildThumbnailBitmap(const BYTE* image, size_t imageSize, LONG width, LONG height,
                          records::GlobalBlock* bitmap) {
    if (width < 0 || height < 0) {
        return protocol::kStatusUnexpectedReply;
    }
    if (width == 0 || height == 0) {
        width = kDefaultThumbnailWidth;
        height = kDefaultThumbnailHeight;
    }
    const std::uint64_t w = static_cast<std::uint64_t>(width);
    const std::uint64_t h = static_cast<std::uint64_t>(height);
    const std::uint64_t sourceStride = (w + 1) / 2 * kGroupSize;
    if (sourceStride * h > imageSize) {
        return protocol::kStatusUnexpectedReply;
    }
    // The image lies within one reply, which bounds W and H far below any overflow here.
    const std::uint64_t stride = (kBytesPerPixel * w + 3) / 4 * 4;
    const std::uint64_t size = stride * h + kBitmapInfoHeaderSize;
    if (!bitmap->Allocate(static_cast<SIZE_T>(size))) {
        return protocol::kStatusOutOfMemory;
    }
    BYTE* bytes = bitmap->Bytes();
    WriteLE32(bytes, 0, kBitmapInfoHeaderSize);
    WriteLE32(bytes, 4, static_cast<std::uint32_t>(width));
    WriteLE32(bytes, 8, static_cast<std::uint32_t>(height));
    WriteLE16(bytes, 12, kPlanes);
    WriteLE16(bytes, 14, kBitsPerPixel);
    // Compression, image size, resolutions and colour counts stay 0 from the zero fill.

    WriteBitmapRows(image, static_cast<size_t>(w), static_cast<size_t>(h),
                    bytes + kBitmapInfoHeaderSize, static_cast<size_t>(stride));
    bitmap->Unlock();
    return protocol::kStatusOk;
}

}  // namespace tesselo::files
