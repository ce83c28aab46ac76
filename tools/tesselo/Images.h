// Writing the thumbnail bitmap the control hands back (a BITMAPINFOHEADER and bottom-up BGR
// rows) as a BMP file and as a PNG file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tesselo::cli {

// The BMP file: a 14-byte file header before the block. Nothing when the block is not a
// 24-bit uncompressed bitmap whose rows it holds.
std::optional<std::vector<std::uint8_t>> BmpFromBitmap(std::span<const std::uint8_t> block);
// The PNG file, RGB 8 bits, its image data in stored (uncompressed) deflate blocks.
std::optional<std::vector<std::uint8_t>> PngFromBitmap(std::span<const std::uint8_t> block);

}  // namespace tesselo::cli
