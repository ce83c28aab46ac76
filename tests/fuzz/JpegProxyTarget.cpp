// The host proxy's conversions on arbitrary data, both ways: a conversion it makes hands
// back a block that reads as the format asked for, with the picture's size kept, and every
// block is accounted for (a converted download's source freed, an upload's left alone).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "FuzzTargets.h"
#include "platform/platform.h"
#include "tesselo/JpegProxy.h"

namespace tesselo::fuzz {

namespace {

using cli::kCodeBackstore;
using cli::kCodeJpeg;

void Require(bool condition, const char* what) {
    fuzz::Require(condition, "host proxy", what);
}

HGLOBAL BlockOf(const std::vector<std::uint8_t>& bytes) {
    HGLOBAL block = GlobalAlloc(0x42, bytes.size());
    Require(block != nullptr, "a block for the input");
    if (!bytes.empty()) {
        std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
        GlobalUnlock(block);
    }
    return block;
}

std::vector<std::uint8_t> BytesOf(HGLOBAL block) {
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(block));
    std::vector<std::uint8_t> copy(bytes, bytes + GlobalSize(block));
    GlobalUnlock(block);
    return copy;
}

// What a picture in the format `code` says its size is, read the other way.
bool SizeOf(LONG code, const std::vector<std::uint8_t>& bytes, std::uint32_t* width,
            std::uint32_t* height) {
    auto picture = code == kCodeJpeg ? cli::DecodeJpeg(bytes) : cli::ParseBackstore(bytes);
    if (picture) {
        *width = picture->width;
        *height = picture->height;
    }
    return picture.has_value();
}

}  // namespace

int JpegProxyTarget(const std::uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const bool toJpeg = input.Bool();
    const LONG given = toJpeg ? kCodeBackstore : kCodeJpeg;
    const LONG wanted = toJpeg ? kCodeJpeg : kCodeBackstore;
    const std::vector<std::uint8_t> bytes = input.Bytes(size);
    const size_t liveBefore = platform::LiveGlobalBlocks();
    HGLOBAL source = BlockOf(bytes);
    cli::JpegProxy proxy;
    LONG_PTR converted = 0;
    const LONG status = proxy.ConvertData(wanted, source, given, &converted, 0);
    if (status == 0) {
        HGLOBAL result = reinterpret_cast<HGLOBAL>(converted);
        std::uint32_t width = 0, height = 0, givenWidth = 0, givenHeight = 0;
        Require(SizeOf(wanted, BytesOf(result), &width, &height), "the result reads back");
        Require(SizeOf(given, bytes, &givenWidth, &givenHeight), "the source was a picture");
        Require(width == givenWidth && height == givenHeight, "the picture keeps its size");
        GlobalFree(result);
        if (!toJpeg) {
            GlobalFree(source);  // an upload's block stays the host's
        }
    } else {
        Require(BytesOf(source) == bytes, "a refused conversion leaves the data as it was");
        GlobalFree(source);
    }
    Require(platform::LiveGlobalBlocks() == liveBefore, "every block is freed");
    return 0;
}

}  // namespace tesselo::fuzz

TESSELO_FUZZ_TARGET(JpegProxyTarget)
