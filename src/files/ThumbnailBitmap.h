// The camera's thumbnail (YCbCr 4:2:2, rows from the top) as a 24-bit bottom-up device-
// independent bitmap:
//
//   offset 0   40     BITMAPINFOHEADER, little-endian: size 40, width W, height H,
//                     planes 1, 24 bits per pixel, every other field 0
//   offset 40  S x H  rows of S = ((3W + 3) div 4) x 4 bytes, the picture's bottom row
//                     first, each W pixels of blue, green, red, then zero bytes up to S
#pragma once

#include "platform/platform.h"
#include "records/GlobalBlock.h"

namespace tesselo::files {

constexpr size_t kBitmapInfoHeaderSize = 40;
// A thumbnail whose reply names no width or height has the camera's usual size.
constexpr LONG kDefaultThumbnailWidth = 80;
constexpr LONG kDefaultThumbnailHeight = 60;

// Builds the bitmap of the `imageSize` bytes at `image` into `bitmap` (left unlocked): 0;
// -100016 when a dimension is negative or the image is shorter than ceil(W / 2) x 4 x H
// bytes; -100009 when the block cannot be had. Width or height 0 stands for 80 x 60.
// The bitmap's pixel rows, what BuildThumbnailBitmap writes after the header: `height` rows
// of `width` pixels from `image` (rows from the top, ceil(width / 2) groups each, as many
// bytes as that takes) into `rows`, bottom row first, `stride` bytes apart; bytes past a
// row's pixels are not touched.
void WriteBitmapRows(const BYTE* image, size_t width, size_t height, BYTE* rows, size_t stride);

LONG BuildThumbnailBitmap(const BYTE* image, size_t imageSize, LONG width, LONG height,
                          records::GlobalBlock* bitmap);

}  // namespace tesselo::files
