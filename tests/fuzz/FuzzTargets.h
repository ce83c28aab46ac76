// The entry functions of the fuzz targets. libFuzzer calls them through each target's
// LLVMFuzzerTestOneInput; the regression test calls them directly on the kept inputs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesselo::fuzz {

// The component's queries, feature and capture members against replies from the input.
int FeaturesTarget(const std::uint8_t* data, size_t size);
// The component's system service members against replies from the input.
int SystemTarget(const std::uint8_t* data, size_t size);
// The component's file store members against replies (and host proxy answers) from the input.
int FilesTarget(const std::uint8_t* data, size_t size);
// ParseHostFileRef and FormatHostFileRef on an arbitrary 68-byte reference.
int FileRefTarget(const std::uint8_t* data, size_t size);
// The virtual camera against a run of arbitrary commands.
int CameraTarget(const std::uint8_t* data, size_t size);
// lumenod's request headers and its device against arbitrary frames.
int DaemonFrameTarget(const std::uint8_t* data, size_t size);
// The registry file's reader and writer on arbitrary text.
int RegistryTarget(const std::uint8_t* data, size_t size);
// The camera profile's reader, and a camera started from what it accepts.
int ProfileTarget(const std::uint8_t* data, size_t size);
// The host-folder store loader with its Exif and JPEG decoding, on arbitrary files.
int StoreTarget(const std::uint8_t* data, size_t size);
// tesselo's host proxy converting arbitrary data between backstore pictures and JPEG.
int JpegProxyTarget(const std::uint8_t* data, size_t size);
// The host's daemon client against a daemon answering with arbitrary frames.
int DaemonClientTarget(const std::uint8_t* data, size_t size);
// tesselo's readers of numbers, codes and hex in its arguments.
int ArgumentsTarget(const std::uint8_t* data, size_t size);

}  // namespace tesselo::fuzz

// Each target's source ends with this, so that the fuzz build gets one libFuzzer entry per
// executable and the regression test links every target into one.
#if defined(TESSELO_FUZZ_ENTRY)
#define TESSELO_FUZZ_TARGET(function)                                              \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) { \
        return tesselo::fuzz::function(data, size);                                \
    }
#else
#define TESSELO_FUZZ_TARGET(function)
#endif
