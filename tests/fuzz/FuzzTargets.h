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
