/*
 * Converts pictures between the backstore layout and JPEG, in both directions, with an RgbPicture
 * in memory as the step between. ConvertData locks the incoming global block, picks the direction
 * from the two format codes, and runs either ParseBackstore and EncodeJpeg or DecodeJpeg and
 * BuildBackstore. The result goes out as a new global block. The parsing and coding functions
 * report failure as an empty optional or an empty vector, which ConvertData turns into a status
 * and a text in lastRefusal_. Fatal libjpeg errors come back through longjmp to the function that
 * started the coding.
 */
#include "JpegProxy.h"

// jpeglib.h needs the definitions of stdio.h first.
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include <csetjmp>

#include "Status.h"

namespace tesselo::cli {
namespace {

// Four bytes of magic, two fields of two bytes, then width and height of four bytes each: 4 + 2 +
// 2 + 4 + 4 = 16.
constexpr std::size_t kBackstoreHeader = 16;
// Bounds the memory a header can ask for: at most 3 x 8192 x 8192 = 201326592 bytes of pixels.
constexpr std::uint32_t kBackstoreMaxSide = 8192;

// Reads four bytes, highest first: 00 00 02 80 gives 640. The caller must make sure that at + 3
// lies inside the span.
std::uint32_t Be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Appends the lowest `bytes` bytes of the value, highest first: value 1 in 2 bytes gives 00 01.
void PutBe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// libjpeg reports a fatal error by calling error_exit, which must not return.
struct ErrorManager {
    // Must stay the first member: libjpeg only knows a pointer to this part, and ErrorExit casts
    // it back to the whole ErrorManager to find the jump buffer.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Takes the place of libjpeg's own output to stderr. Warnings do not end the decoding, so a
// slightly damaged JPEG can still yield a picture.
void SilentMessage(j_common_ptr) {}

// The caller owns the returned handle; null means that the allocation failed.
HGLOBAL NewGlobalBlock(std::span<const std::uint8_t> bytes) {
    HGLOBAL block = GlobalAlloc(0x42, bytes.size());
    if (block == nullptr) {
        return nullptr;
    }
    void* target = GlobalLock(block);
    if (!bytes.empty()) {
        std::memcpy(target, bytes.data(), bytes.size());
    }
    GlobalUnlock(block);
    return block;
}

}  // namespace

std::optional<RgbPicture> ParseBackstore(std::span<const std::uint8_t> bytes) {
    // The length is tested first, so the header bytes read after it exist.
    if (bytes.size() < kBackstoreHeader || std::memcmp(bytes.data(), "bkst", 4) != 0 ||
        bytes[4] != 0 || bytes[5] != 1 || bytes[6] != 0 || bytes[7] != 1) {
        return std::nullopt;
    }
    RgbPicture picture;
    picture.width = Be32(bytes, 8);
    picture.height = Be32(bytes, 12);
    // The exact size is required, with no trailing bytes: 640 x 480 needs 16 + 921600 = 921616.
    // The product is computed as size_t, after both sides have been bounded.
    if (picture.width < 1 || picture.width > kBackstoreMaxSide || picture.height < 1 ||
        picture.height > kBackstoreMaxSide ||
        bytes.size() != kBackstoreHeader + std::size_t{3} * picture.width * picture.height) {
        return std::nullopt;
    }
    picture.rgb.assign(bytes.begin() + kBackstoreHeader, bytes.end());
    return picture;
}

// Writes the layout that ParseBackstore reads. The length of rgb must be 3 x width x height; it is
// not checked here, and the parser refuses a picture where it differs.
std::vector<std::uint8_t> BuildBackstore(const RgbPicture& picture) {
    std::vector<std::uint8_t> out = {'b', 'k', 's', 't'};
    PutBe(out, 1, 2);
    PutBe(out, 1, 2);
    PutBe(out, picture.width, 4);
    PutBe(out, picture.height, 4);
    out.insert(out.end(), picture.rgb.begin(), picture.rgb.end());
    return out;
}

std::optional<RgbPicture> DecodeJpeg(std::span<const std::uint8_t> bytes) {
    // A JPEG stream starts with the marker FF D8; anything else is turned away before libjpeg is
    // set up.
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        return std::nullopt;
    }
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = ErrorExit;
    errors.base.output_message = SilentMessage;
    // Built before setjmp, so a jump back does not skip its destructor.
    RgbPicture picture;
    // Reached a second time, with a non-zero value, when libjpeg fails. The struct starts zeroed,
    // so destroying it works even if creating it was what failed.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Has to come after the header is read, which sets a default, and before decompression starts.
    // It makes a greyscale JPEG come out with three bytes per pixel too, as the buffer below
    // expects.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // The output size is known once decompression has started; it is checked before the pixel
    // buffer is allocated.
    if (info.output_width > kBackstoreMaxSide || info.output_height > kBackstoreMaxSide) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    picture.width = info.output_width;
    picture.height = info.output_height;
    picture.rgb.resize(std::size_t{3} * picture.width * picture.height);
    // output_scanline moves on as rows are read and so gives the next row's place: at width 640,
    // row 2 starts at byte 3840.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture.rgb.data() + std::size_t{3} * picture.width * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return picture;
}

std::vector<std::uint8_t> EncodeJpeg(const RgbPicture& picture, int quality) {
    jpeg_compress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = ErrorExit;
    errors.base.output_message = SilentMessage;
    // Null and zero make jpeg_mem_dest allocate the output with malloc, hence std::free on both
    // ways out.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = picture.width;
    info.image_height = picture.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; the quality follows
    // because the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg takes rows as non-const although it only reads them.
        JSAMPROW row = const_cast<std::uint8_t*>(picture.rgb.data()) +
                       std::size_t{3} * picture.width * info.next_scanline;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress; the copy lets the C buffer be
    // freed here.
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

LONG JpegProxy::ConvertData(LONG wanted, HGLOBAL data, LONG given, LONG_PTR* converted, LONG) {
    // Any text left afterwards belongs to this call, and the test for a refusal below depends on
    // that.
    lastRefusal_.clear();
    if (data == nullptr || converted == nullptr) {
        lastRefusal_ = "the control asked for a conversion without data";
        return kInvalidArgument;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(data));
    std::span<const std::uint8_t> input(bytes, GlobalSize(data));
    std::vector<std::uint8_t> output;
    if (wanted == kCodeJpeg && given == kCodeBackstore) {
        if (auto picture = ParseBackstore(input)) {
            output = EncodeJpeg(*picture, 90);
        } else {
            lastRefusal_ = "the camera's data is not a backstore picture";
        }
    } else if (wanted == kCodeBackstore && given == kCodeJpeg) {
        if (auto picture = DecodeJpeg(input)) {
            output = BuildBackstore(*picture);
        } else {
            lastRefusal_ = "the data is not a JPEG picture";
        }
    } else {
        lastRefusal_ = "no conversion between these formats";
    }
    // The output is a copy by now, so one unlock serves success and failure alike.
    GlobalUnlock(data);
    if (!lastRefusal_.empty()) {
        return kInvalidArgument;
    }
    // Only the JPEG direction can end here: BuildBackstore always writes at least its 16 header
    // bytes.
    if (output.empty()) {
        lastRefusal_ = "the picture could not be converted";
        return kInvalidArgument;
    }
    HGLOBAL block = NewGlobalBlock(output);
    // Reported by status alone, with no refusal text. As on every failure, *converted is not set
    // and the incoming block is not freed.
    if (block == nullptr) {
        return kOutOfMemory;
    }
    *converted = reinterpret_cast<LONG_PTR>(block);
    if (given == kCodeBackstore) {
        // A download hands its block over for good once converted; an upload's block stays
        // the host's own.
        GlobalFree(data);
    }
    return kOk;
}

}  // namespace tesselo::cli
