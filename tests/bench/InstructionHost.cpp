// A small host for counting instructions under callgrind: each mode runs one measured
// function once, and scripts/instruction-ratios.sh counts the instructions spent inside it
// (--toggle-collect) and sets them against a plain copy or libyuv doing the same work.
//
//   tesselo_instruction_host download BYTES   GetData of a file of BYTES from a device
//                                            with prepared replies, in pieces of 4096
//   tesselo_instruction_host upload BYTES     SetData of BYTES
//   tesselo_instruction_host memcpy BYTES PIECE   BYTES copied by memcpy in calls of PIECE
//                                            bytes, as a transfer copies its pieces
//   tesselo_instruction_host thumbnail N      N bitmaps of an 80 x 60 thumbnail, each in a
//                                            block of its own
//   tesselo_instruction_host rows N           N conversions of its pixel rows into one
//                                            buffer, the work libyuv is set against
//   tesselo_instruction_host libyuv N         N conversions of it by libyuv's UYVYToI422 then
//                                            I422ToRGB24Matrix (JPEG constants, bottom-up)
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "FakeClock.h"
#include "PreparedDevice.h"
#include "control/TesseloCtrl.h"
#include "files/ThumbnailBitmap.h"
#include "platform/platform.h"
#include "records/FileNames.h"
#include "records/GlobalBlock.h"

namespace {

constexpr std::size_t kPieceSize = 4096;
constexpr LONG kDataFile = 0x66696C65;  // 'file'
constexpr int kWidth = 80;
constexpr int kHeight = 60;
constexpr int kSourceStride = kWidth * 2;
constexpr int kBitmapStride = (3 * kWidth + 3) / 4 * 4;

tesselo::records::HostFileRef FileRef() {
    tesselo::records::HostFileRef file{1, 1, {}};
    std::strcpy(file.text, "1:DCIM/100LUMNO/LUMN0001.JPG");
    return file;
}

std::vector<BYTE> ThumbnailImage() {
    std::vector<BYTE> image(kSourceStride * kHeight);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<BYTE>(i * 97 + (i >> 7) * 13);
    }
    return image;
}

LONG Download(CTesseloCtrl& control, LONG_PTR* data) {
    auto file = FileRef();
    LONG size = 0;
    return control.GetData(kDataFile, reinterpret_cast<LONG*>(&file), 0, data, &size);
}

LONG Upload(CTesseloCtrl& control, HGLOBAL data, LONG size) {
    auto file = FileRef();
    return control.SetData(kDataFile, reinterpret_cast<LONG*>(&file), 0,
                           reinterpret_cast<LONG*>(data), size);
}

void Copy(BYTE* destination, const BYTE* source, std::size_t size, std::size_t piece) {
    for (std::size_t offset = 0; offset < size; offset += piece) {
        std::memcpy(destination + offset, source + offset, std::min(piece, size - offset));
    }
}

LONG Thumbnail(const std::vector<BYTE>& image) {
    tesselo::records::GlobalBlock bitmap;
    return tesselo::files::BuildThumbnailBitmap(image.data(), image.size(), kWidth, kHeight,
                                                &bitmap);
}

long Rows(const std::vector<BYTE>& image, std::vector<BYTE>& rows) {
    tesselo::files::WriteBitmapRows(image.data(), kWidth, kHeight, rows.data(), kBitmapStride);
    return 0;
}

struct Planes {
    std::vector<BYTE> y = std::vector<BYTE>(kWidth * kHeight);
    std::vector<BYTE> u = std::vector<BYTE>(kWidth / 2 * kHeight);
    std::vector<BYTE> v = std::vector<BYTE>(kWidth / 2 * kHeight);
    std::vector<BYTE> rgb = std::vector<BYTE>(kBitmapStride * kHeight);
};

long Libyuv(const std::vector<BYTE>& image, Planes& planes) {
    libyuv::UYVYToI422(image.data(), kSourceStride, planes.y.data(), kWidth, planes.u.data(),
                       kWidth / 2, planes.v.data(), kWidth / 2, kWidth, kHeight);
    // A negative height writes the rows bottom-up, as the bitmap holds them.
    return libyuv::I422ToRGB24Matrix(planes.y.data(), kWidth, planes.u.data(), kWidth / 2,
                                     planes.v.data(), kWidth / 2, planes.rgb.data(), kBitmapStride,
                                     &libyuv::kYuvJPEGConstants, kWidth, -kHeight);
}

// The measured calls: never inlined, so that callgrind counts from entry to exit. Each is
// run once unmeasured first, so that what is counted is the steady state, without the
// binding of symbols on a first call.
[[gnu::noinline]] LONG MeasuredDownload(CTesseloCtrl& control, LONG_PTR* data) {
    return Download(control, data);
}
[[gnu::noinline]] LONG MeasuredUpload(CTesseloCtrl& control, HGLOBAL data, LONG size) {
    return Upload(control, data, size);
}
[[gnu::noinline]] void MeasuredCopy(BYTE* destination, const BYTE* source, std::size_t size,
                                    std::size_t piece) {
    Copy(destination, source, size, piece);
}
[[gnu::noinline]] long MeasuredThumbnail(const std::vector<BYTE>& image) {
    return Thumbnail(image);
}
[[gnu::noinline]] long MeasuredRows(const std::vector<BYTE>& image, std::vector<BYTE>& rows) {
    return Rows(image, rows);
}
[[gnu::noinline]] long MeasuredLibyuv(const std::vector<BYTE>& image, Planes& planes) {
    return Libyuv(image, planes);
}

int Transfer(std::string_view mode, std::size_t bytes) {
    tesselo::testing::FakeClock clock(0, 1000);  // every wait ends at its second reading
    auto device = tesselo::testing::PreparedDevice::Install(bytes, kPieceSize, 0);
    CTesseloCtrl control;
    if (control.Connect(TRUE) != 0) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    LONG status = 0;
    for (bool measured : {false, true}) {
        if (mode == "download") {
            LONG_PTR data = 0;
            status = measured ? MeasuredDownload(control, &data) : Download(control, &data);
            GlobalFree(reinterpret_cast<HGLOBAL>(data));
        } else {
            HGLOBAL data = GlobalAlloc(0x42, bytes);
            const auto size = static_cast<LONG>(bytes);
            status = measured ? MeasuredUpload(control, data, size) : Upload(control, data, size);
            GlobalFree(data);
        }
    }
    if (status != 0) {
        std::fprintf(stderr, "%.*s failed: %ld\n", static_cast<int>(mode.size()), mode.data(),
                     static_cast<long>(status));
        return 1;
    }
    return 0;
}

int Thumbnails(std::string_view mode, std::size_t repeats) {
    const std::vector<BYTE> image = ThumbnailImage();
    Planes planes;
    for (std::size_t i = 0; i <= repeats; ++i) {
        const bool measured = i > 0;
        long status = 0;
        if (mode == "thumbnail") {
            status = measured ? MeasuredThumbnail(image) : Thumbnail(image);
        } else if (mode == "rows") {
            status = measured ? MeasuredRows(image, planes.rgb) : Rows(image, planes.rgb);
        } else {
            status = measured ? MeasuredLibyuv(image, planes) : Libyuv(image, planes);
        }
        if (status != 0) {
            std::fprintf(stderr, "conversion failed: %ld\n", status);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr,
                     "usage: %s download|upload|memcpy|thumbnail|rows|libyuv COUNT [PIECE]\n",
                     argv[0]);
        return 2;
    }
    const std::string_view mode = argv[1];
    const auto count = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
    if (mode == "download" || mode == "upload") {
        return Transfer(mode, count);
    }
    if (mode == "memcpy") {
        std::vector<BYTE> source(count, 0x5A);
        std::vector<BYTE> destination(count, 0);
        const std::size_t piece = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : count;
        Copy(destination.data(), source.data(), count, piece == 0 ? 1 : piece);
        MeasuredCopy(destination.data(), source.data(), count, piece == 0 ? 1 : piece);
        return destination.empty() || destination.back() == 0x5A ? 0 : 1;
    }
    if (mode == "thumbnail" || mode == "rows" || mode == "libyuv") {
        return Thumbnails(mode, count);
    }
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
