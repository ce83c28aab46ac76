/*
 * Decodes JPEG data to RGB through libjpeg and turns the library's fatal errors into a failed
 * result. Decode and ReadSize first check the leading bytes, then share DecodeInto, which stops
 * after the header when only the size is wanted. Fatal errors leave libjpeg by a longjmp into the
 * trap on DecodeInto's stack.
 */
#include "camera/JpegCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>

namespace lumeno {

namespace {

// Larger pictures are refused before any memory is allocated for them.
constexpr std::uint32_t kMaxSide = 8192;

// manager must stay the first member: libjpeg holds only a pointer to it, and JumpOnError casts
// that pointer back to the whole trap.
struct ErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void JumpOnError(j_common_ptr info) {
    auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
    std::longjmp(trap->jump, 1);
}

void Silence(j_common_ptr, int) {}
void SilenceOutput(j_common_ptr) {}

ErrorTrap* InstallTrap(ErrorTrap* trap) {
    jpeg_std_error(&trap->manager);
    // The handlers are replaced after jpeg_std_error, which would overwrite them with its
    // defaults.
    trap->manager.error_exit = JumpOnError;
    trap->manager.emit_message = Silence;
    trap->manager.output_message = SilenceOutput;
    return trap;
}

// No C++ object with a destructor lives between setjmp and the libjpeg calls
// that may jump back: the output buffer is owned by the caller and reached
// through a pointer that does not change.
bool DecodeInto(std::span<const std::uint8_t> jpeg, RgbImage* image, bool headerOnly) {
    ErrorTrap trap;
    jpeg_decompress_struct info;
    info.err = &InstallTrap(&trap)->manager;
    jpeg_create_decompress(&info);
    // Gives 0 on the direct call; a libjpeg error comes back here with 1 from JumpOnError.
    if (setjmp(trap.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxSide ||
        info.image_height > kMaxSide) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    image->width = info.image_width;
    image->height = info.image_height;
    if (headerOnly) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    // Must come after jpeg_read_header, which sets a default output colour space, and before
    // decompression starts.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3 || info.output_width != image->width ||
        info.output_height != image->height) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // At the largest accepted size, 8192 x 8192, this is 201,326,592 bytes.
    image->pixels.resize(std::size_t{image->width} * image->height * 3);
    while (info.output_scanline < info.output_height) {
        // libjpeg advances output_scanline with the rows it delivers; rows are packed without
        // padding.
        JSAMPROW row = image->pixels.data() + std::size_t{info.output_scanline} * image->width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool JpegCodec::LooksLikeJpeg(std::span<const std::uint8_t> bytes) {
    // The start-of-image marker FF D8, then the first byte of the next marker.
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

std::optional<RgbImage> JpegCodec::Decode(std::span<const std::uint8_t> jpeg) {
    if (!LooksLikeJpeg(jpeg)) {
        return std::nullopt;
    }
    RgbImage image;
    if (!DecodeInto(jpeg, &image, false)) {
        return std::nullopt;
    }
    return image;
}

bool JpegCodec::ReadSize(std::span<const std::uint8_t> jpeg, std::uint32_t* width,
                         std::uint32_t* height) {
    if (!LooksLikeJpeg(jpeg)) {
        return false;
    }
    RgbImage image;
    // The caller's width and height stay untouched on failure.
    if (!DecodeInto(jpeg, &image, true)) {
        return false;
    }
    *width = image.width;
    *height = image.height;
    return true;
}

}  // namespace lumeno
